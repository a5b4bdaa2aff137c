#pragma once

#include "framework/card/protocol/Apdu.hpp"

#include <cstddef>
#include <string>

namespace beid::smartcard {

constexpr std::size_t pin_code_minimum_length = 4;
constexpr std::size_t pin_code_maximum_length = 14;

// Tags of a PIN of refused length: its length and the bound it passed.
struct pin_code_length_ {};
struct pin_code_minimum_length_ {};
struct pin_code_maximum_length_ {};

// The PIN padded with "F" to 14 characters; a length outside 4..14 raises BeidInvalidPinException.
std::string make_pin_code(std::string pin);

// VERIFY 00 20 00 01 08 with the ISO 9564 format-2 PIN block of the PIN. A character that is no
// hexadecimal digit raises BeidInvalidPinException; no copy of the PIN is left behind.
framework::card::protocol::Apdu<framework::card::protocol::case3> make_apdu(const std::string& pin);

// The result of a VERIFY: accepted, or refused with the tries left (0 when blocked). Kept
// apart because a card that allows more tries answers a wrong PIN with 63C3 and up.
struct PinVerification {
    bool verified;
    unsigned triesLeft;
};

// The verification a VERIFY status word tells: 6983 blocked, 63Cx x tries left, else verified.
PinVerification pin_verification_of(std::uint16_t statusWord);

// Returns for a verified PIN; otherwise raises the PIN class of the tries left: 0 blocked,
// 1 and 2 their wrong-PIN classes, more "The pin code is incorrect.".
void validateRemainingPinRetries(const PinVerification& verification);

}  // namespace beid::smartcard
