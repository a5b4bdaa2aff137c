/*
 * Connects the abstract card commands to a class that has the same methods but no common base.
 * EmvSmartCard creates it around EmvSmartCardImpl and then calls it through IEmvSmartCard alone.
 */
#pragma once

#include "emv/smartcard/detail/IEmvSmartCard.hpp"

#include <utility>

namespace emv::smartcard::detail {

// Forwards the interface to a plain implementation held by value.
template <class Impl>
class EmvSmartCardAdapter : public IEmvSmartCard {
public:
    // The move matters for EmvSmartCardImpl, which cannot be copied because it owns its channel.
    explicit EmvSmartCardAdapter(Impl impl) : impl_(std::move(impl)) {}

    framework::memory::ByteBuffer selectApplication(const framework::memory::ByteBuffer& aid) override
    {
        return impl_.selectApplication(aid);
    }
    framework::memory::ByteBuffer getProcessingOptions(const framework::memory::ByteBuffer& data) override
    {
        return impl_.getProcessingOptions(data);
    }
    framework::memory::ByteBuffer getData(std::uint8_t p2) override { return impl_.getData(p2); }
    framework::memory::ByteBuffer readRecord(std::uint8_t sfi, std::uint8_t record) override
    {
        return impl_.readRecord(sfi, record);
    }
    void verifyPin(const std::string& pin) override { impl_.verifyPin(pin); }
    void verifyPinOnReader() override { impl_.verifyPinOnReader(); }
    bool isContactless() override { return impl_.isContactless(); }

private:
    // Destroyed with the adapter, which for EmvSmartCardImpl also ends the card transaction.
    Impl impl_;
};

}  // namespace emv::smartcard::detail
