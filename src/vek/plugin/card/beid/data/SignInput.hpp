#pragma once

#include "beid/mapping/AlgorithmReference.hpp"
#include "framework/memory/ByteBuffer.hpp"
#include "openssl-wrapper/SecretText.hpp"

#include <optional>
#include <utility>

namespace orv::vek::card::beid {

// What a sign or authenticate request asks: the hash, its algorithm and the PIN when the page
// gave one (none: the PIN is typed on the reader's PIN pad). The PIN is wiped with the input.
struct SignInput {
    SignInput(::beid::mapping::algorithm_reference_t algorithm, framework::memory::ByteBuffer data)
        : algorithm(algorithm), data(std::move(data))
    {
    }
    SignInput(openssl::SecretText pin, ::beid::mapping::algorithm_reference_t algorithm,
              framework::memory::ByteBuffer data)
        : pin(std::move(pin)), algorithm(algorithm), data(std::move(data))
    {
    }

    std::optional<openssl::SecretText> pin;
    ::beid::mapping::algorithm_reference_t algorithm;
    framework::memory::ByteBuffer data;
};

// The authenticate route reads the same three fields.
struct AuthenticateInput : SignInput {
    explicit AuthenticateInput(SignInput input) : SignInput(std::move(input)) {}
};

}  // namespace orv::vek::card::beid
