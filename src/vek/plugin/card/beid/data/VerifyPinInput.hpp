#pragma once

#include "beid/mapping/AlgorithmReference.hpp"
#include "openssl-wrapper/SecretText.hpp"

#include <optional>
#include <utility>

namespace orv::vek::card::beid {

// What a verify-pin request asks: the key whose PIN is checked and the PIN when the page gave
// one (none: the PIN pad). The PIN is wiped with the input.
struct VerifyPinInput {
    explicit VerifyPinInput(::beid::smartcard::private_key_reference_t privateKeyReference)
        : privateKeyReference(privateKeyReference)
    {
    }
    VerifyPinInput(openssl::SecretText pin, ::beid::smartcard::private_key_reference_t privateKeyReference)
        : pin(std::move(pin)), privateKeyReference(privateKeyReference)
    {
    }

    std::optional<openssl::SecretText> pin;
    ::beid::smartcard::private_key_reference_t privateKeyReference;
};

}  // namespace orv::vek::card::beid
