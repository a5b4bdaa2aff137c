#pragma once

#include "framework/BasicException.hpp"

namespace framework::card {

// Base of the card libraries' errors: a card answered, but not as the command needed.
class CardException : public runtime_exception {
public:
    using runtime_exception::runtime_exception;
};

// Tags of card errors: the command as hex (never a PIN block), the reply data as hex and the
// status word in decimal.
struct card_apdu_tx_ {};
struct card_apdu_rx_ {};
struct card_apdu_sw_ {};

}  // namespace framework::card
