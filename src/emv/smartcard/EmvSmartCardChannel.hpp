#pragma once

#include "framework/card/protocol/ApduCardChannel.hpp"
#include "readerapi/core/CardChannel.hpp"

#include <vector>

namespace emv::smartcard {

// The card channel inside the card transaction that the card object holds: the transaction
// begins here and ends (never resetting the card) when the channel object goes. Movable, not
// copyable; a moved-from channel ends nothing.
class EmvSmartCardChannel {
public:
    // Begins the transaction; when that fails the channel is released and the error passes.
    explicit EmvSmartCardChannel(readerapi::CardChannel channel);
    EmvSmartCardChannel(EmvSmartCardChannel&& other) noexcept;
    EmvSmartCardChannel& operator=(EmvSmartCardChannel&& other) noexcept;
    EmvSmartCardChannel(const EmvSmartCardChannel&) = delete;
    EmvSmartCardChannel& operator=(const EmvSmartCardChannel&) = delete;
    ~EmvSmartCardChannel();

    template <int N>
    framework::card::protocol::ApduResponse transmit(const framework::card::protocol::Apdu<N>& command)
    {
        return channel_.transmit(command);
    }

    std::vector<readerapi::ccid::Feature> getCCIDFeatures();
    framework::memory::ByteBuffer sendControl(const readerapi::ccid::Feature& feature,
                                              const framework::memory::ByteBuffer& data);
    readerapi::contactless_type_t getContactlessType();

private:
    bool transactionStarted_ = false;
    framework::card::protocol::ApduCardChannel channel_;
};

}  // namespace emv::smartcard
