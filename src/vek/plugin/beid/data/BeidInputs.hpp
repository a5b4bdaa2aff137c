#pragma once

#include "beid/mapping/AlgorithmReference.hpp"
#include "framework/memory/ByteBuffer.hpp"

#include <optional>
#include <string>

namespace orv::vek::plugin::beid {

// Where the PIN of a request comes from: the page's own PIN (already decrypted where the run
// mode asks for it), else the reader's PIN pad, else the desktop's PIN dialog. The PIN is wiped
// with the input, and from the source of a move.
struct PinSource {
    PinSource() = default;
    PinSource(PinSource&& other) noexcept;
    PinSource(const PinSource&) = delete;
    PinSource& operator=(const PinSource&) = delete;
    PinSource& operator=(PinSource&&) = delete;
    ~PinSource();

    std::optional<std::string> pin;
    bool pinpad = false;
    bool os_dialog = false;
};

// A sign or authenticate request: the PIN source, the hash and its algorithm.
struct SignInput : PinSource {
    ::beid::mapping::algorithm_reference_t algorithm = ::beid::mapping::sha256;
    framework::memory::ByteBuffer data;
};

struct VerifyPinInput : PinSource {};

}  // namespace orv::vek::plugin::beid
