#pragma once

#include "emv/smartcard/detail/IEmvSmartCard.hpp"
#include "readerapi/core/CardChannel.hpp"

#include <memory>

namespace emv::smartcard {

// The EMV commands of the card in one channel, inside a card transaction that begins when the
// first copy is made and ends when the last copy goes. Copies share the channel.
class EmvSmartCard {
public:
    explicit EmvSmartCard(readerapi::CardChannel channel);

    // An ATR that begins with 3B or 3F (either convention of ISO 7816-3).
    static bool isEmvCard(readerapi::CardChannel& channel);

    framework::memory::ByteBuffer selectApplication(const framework::memory::ByteBuffer& aid);
    framework::memory::ByteBuffer getProcessingOptions(const framework::memory::ByteBuffer& data);
    framework::memory::ByteBuffer getData(std::uint8_t p2);
    framework::memory::ByteBuffer readRecord(std::uint8_t sfi, std::uint8_t record);
    void verifyPin(const std::string& pin);
    void verifyPinOnReader();
    // Judged by the reader from the ATR; no command is sent.
    bool isContactless();

private:
    std::shared_ptr<detail::IEmvSmartCard> card_;
};

}  // namespace emv::smartcard
