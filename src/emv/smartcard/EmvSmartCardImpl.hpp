/*
 * Declares the command layer between the virtual interface and the channel. It owns the channel,
 * so the card transaction lasts as long as this object or the one it is moved into.
 */
#pragma once

#include "emv/smartcard/EmvSmartCardChannel.hpp"

#include <cstdint>
#include <string>

namespace emv::smartcard {

// Runs one command functor per operation on the card's channel.
class EmvSmartCardImpl {
public:
    explicit EmvSmartCardImpl(EmvSmartCardChannel channel);
    // Moving is what lets the adapter store this object, since the channel member rules out
    // copies.
    EmvSmartCardImpl(EmvSmartCardImpl&&) noexcept = default;
    EmvSmartCardImpl& operator=(EmvSmartCardImpl&&) noexcept = default;

    framework::memory::ByteBuffer selectApplication(const framework::memory::ByteBuffer& aid);
    framework::memory::ByteBuffer getProcessingOptions(const framework::memory::ByteBuffer& data);
    framework::memory::ByteBuffer getData(std::uint8_t p2);
    framework::memory::ByteBuffer readRecord(std::uint8_t sfi, std::uint8_t record);
    void verifyPin(const std::string& pin);
    void verifyPinOnReader();
    bool isContactless();

private:
    EmvSmartCardChannel channel_;
};

}  // namespace emv::smartcard
