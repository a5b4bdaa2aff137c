#pragma once

#include "framework/BasicException.hpp"
#include "framework/card/CardException.hpp"

namespace beid {

// A data error of the eID library: a malformed record or a field the card's files lack.
class BeidException : public framework::logic_exception {
public:
    using framework::logic_exception::logic_exception;
};

// A card command the eID card refused; rejected replies carry the command, reply data and
// status word tags (never a PIN block).
class BeidCardException : public framework::card::CardException {
public:
    using framework::card::CardException::CardException;
};

}  // namespace beid
