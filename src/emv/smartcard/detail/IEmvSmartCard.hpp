/*
 * Declares the single card commands as an abstract interface, which keeps the functors and channel
 * out of the header that EmvSmartCard shows its users.
 */
#pragma once

#include "framework/memory/ByteBuffer.hpp"

#include <cstdint>
#include <string>

namespace emv::smartcard::detail {

// The EMV commands of one card.
class IEmvSmartCard {
public:
    // Virtual so that deleting through this interface also destroys the implementation behind it.
    virtual ~IEmvSmartCard() = default;
    virtual framework::memory::ByteBuffer selectApplication(const framework::memory::ByteBuffer& aid) = 0;
    virtual framework::memory::ByteBuffer getProcessingOptions(const framework::memory::ByteBuffer& data) = 0;
    virtual framework::memory::ByteBuffer getData(std::uint8_t p2) = 0;
    virtual framework::memory::ByteBuffer readRecord(std::uint8_t sfi, std::uint8_t record) = 0;
    virtual void verifyPin(const std::string& pin) = 0;
    virtual void verifyPinOnReader() = 0;
    virtual bool isContactless() = 0;
};

}  // namespace emv::smartcard::detail
