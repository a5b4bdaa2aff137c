/*
 * Ties a card transaction to the lifetime of a channel object and passes reader requests through
 * to the wrapped channel. The flag transactionStarted_ records who has to end the transaction;
 * moves hand it over together with the channel.
 */
#include "emv/smartcard/EmvSmartCardChannel.hpp"

#include "framework/logging/Log.hpp"

#include <utility>

namespace emv::smartcard {
namespace {

// Shared by the destructor and the move assignment, both noexcept, so a failing endTransaction is
// logged or dropped and not passed on.
void deselect(bool transactionStarted, framework::card::protocol::ApduCardChannel& channel) noexcept
{
    if (!transactionStarted) {
        return;
    }
    try {
        channel.getCardChannel().endTransaction();
    } catch (const std::exception& e) {
        FRAMEWORK_LOG_EXCEPTION(framework::logging::channel_framework, framework::logging::warning, e);
    } catch (...) {
        // A destructor path: nothing may leave it.
    }
}

}  // namespace

EmvSmartCardChannel::EmvSmartCardChannel(readerapi::CardChannel channel) : channel_(std::move(channel))
{
    channel_.getCardChannel().beginTransaction();
    // Set after beginTransaction has returned, so the flag stands for a transaction that really
    // began.
    transactionStarted_ = true;
}

// Clearing the source's flag keeps its destructor from ending the transaction that now belongs
// here.
EmvSmartCardChannel::EmvSmartCardChannel(EmvSmartCardChannel&& other) noexcept
    : transactionStarted_(std::exchange(other.transactionStarted_, false)), channel_(std::move(other.channel_))
{
}

EmvSmartCardChannel& EmvSmartCardChannel::operator=(EmvSmartCardChannel&& other) noexcept
{
    if (this != &other) {
        // The old transaction has to end before channel_ is overwritten, as its channel is out of
        // reach afterwards.
        deselect(transactionStarted_, channel_);
        transactionStarted_ = std::exchange(other.transactionStarted_, false);
        channel_ = std::move(other.channel_);
    }
    return *this;
}

EmvSmartCardChannel::~EmvSmartCardChannel()
{
    deselect(transactionStarted_, channel_);
}

std::vector<readerapi::ccid::Feature> EmvSmartCardChannel::getCCIDFeatures()
{
    return channel_.getCCIDFeatures();
}

framework::memory::ByteBuffer EmvSmartCardChannel::sendControl(const readerapi::ccid::Feature& feature,
                                                               const framework::memory::ByteBuffer& data)
{
    return channel_.sendControl(feature, data);
}

readerapi::contactless_type_t EmvSmartCardChannel::getContactlessType()
{
    return channel_.getCardChannel().getContactlessType();
}

}  // namespace emv::smartcard
