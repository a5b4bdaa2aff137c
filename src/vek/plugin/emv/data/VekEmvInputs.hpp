#pragma once

#include "framework/memory/ByteBuffer.hpp"

#include <optional>
#include <string>

namespace orv::vek::plugin::emv {

// The application whose certificate a page asks for.
struct PublicKeyCertificateInput {
    framework::memory::ByteBuffer aid;
};

// How a page asks for the PIN to be verified: the PIN itself (decrypted where the run mode asks
// for it), else the reader's PIN pad, else the PIN dialog. The PIN is wiped when the input goes.
struct VerifyPinInput {
    VerifyPinInput(std::optional<std::string> pin, bool pinpad, bool os_dialog);
    VerifyPinInput(VerifyPinInput&& other) noexcept;
    VerifyPinInput(const VerifyPinInput&) = delete;
    VerifyPinInput& operator=(const VerifyPinInput&) = delete;
    VerifyPinInput& operator=(VerifyPinInput&&) = delete;
    ~VerifyPinInput();

    std::optional<std::string> pin;
    bool pinpad;
    bool os_dialog;
};

}  // namespace orv::vek::plugin::emv
