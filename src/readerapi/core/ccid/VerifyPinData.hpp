#pragma once

#include "framework/memory/ByteBuffer.hpp"

#include <cstdint>

namespace readerapi::ccid {

// The PC/SC part 10 PIN_VERIFY_STRUCTURE around one VERIFY command: the input of the
// VERIFY_PIN_DIRECT control. The reader fills the PIN into the command's PIN block.
class VerifyPinData {
public:
    // minMaxPinDigits is wPINMaxExtraDigit: minimum digits in the high byte, maximum in the low.
    explicit VerifyPinData(framework::memory::ByteBuffer apdu, std::uint16_t minMaxPinDigits = 0x040C);

    // The 19 header bytes (multi-byte fields low byte first) followed by the command.
    framework::memory::ByteBuffer serialize() const;

private:
    framework::memory::ByteBuffer apdu_;
    std::uint16_t minMaxPinDigits_;
};

}  // namespace readerapi::ccid
