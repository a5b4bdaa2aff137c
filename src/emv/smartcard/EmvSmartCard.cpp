/*
 * Gives callers a copyable handle to the card commands. The constructor stacks channel, command
 * implementation and adapter, and the command methods pass their calls down that stack through the
 * shared interface pointer.
 */
#include "emv/smartcard/EmvSmartCard.hpp"

#include "emv/smartcard/EmvSmartCardImpl.hpp"
#include "emv/smartcard/detail/EmvSmartCardAdapter.hpp"

#include <utility>

namespace emv::smartcard {

using framework::memory::ByteBuffer;

// The innermost temporary begins the transaction. The outer layers then take the channel by move,
// so the temporaries end nothing as they go and the transaction stays with the stored object.
EmvSmartCard::EmvSmartCard(readerapi::CardChannel channel)
    : card_(std::make_shared<detail::EmvSmartCardAdapter<EmvSmartCardImpl>>(
          EmvSmartCardImpl(EmvSmartCardChannel(std::move(channel)))))
{
}

bool EmvSmartCard::isEmvCard(readerapi::CardChannel& channel)
{
    const ByteBuffer atr = channel.getATR();
    // The empty test must come first, as the byte reads need at least one byte.
    return !atr.empty() && (atr[0] == 0x3B || atr[0] == 0x3F);
}

ByteBuffer EmvSmartCard::selectApplication(const ByteBuffer& aid)
{
    return card_->selectApplication(aid);
}

ByteBuffer EmvSmartCard::getProcessingOptions(const ByteBuffer& data)
{
    return card_->getProcessingOptions(data);
}

ByteBuffer EmvSmartCard::getData(std::uint8_t p2)
{
    return card_->getData(p2);
}

ByteBuffer EmvSmartCard::readRecord(std::uint8_t sfi, std::uint8_t record)
{
    return card_->readRecord(sfi, record);
}

void EmvSmartCard::verifyPin(const std::string& pin)
{
    card_->verifyPin(pin);
}

void EmvSmartCard::verifyPinOnReader()
{
    card_->verifyPinOnReader();
}

bool EmvSmartCard::isContactless()
{
    return card_->isContactless();
}

}  // namespace emv::smartcard
