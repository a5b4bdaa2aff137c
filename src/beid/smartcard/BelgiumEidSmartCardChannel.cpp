/*
 * Wraps the reader's channel so that one object owns the card transaction and ends it exactly when
 * it gives the channel up. The flag and the optional channel move together: a move hands over both
 * and leaves the source with neither. Destruction and move assignment both release through
 * deselect, which does nothing unless a transaction is held. Commands and control calls reach the
 * channel through channel(), which raises on a moved-from object.
 */
#include "beid/smartcard/BelgiumEidSmartCardChannel.hpp"

#include "beid/BeidException.hpp"
#include "framework/logging/Log.hpp"

#include <exception>

namespace beid::smartcard {

using framework::card::protocol::ApduCardChannel;
using framework::card::protocol::ApduResponse;
using framework::memory::ByteBuffer;

namespace {

Reply reply_of(const ApduResponse& response)
{
    return {response.getData().toByteBuffer(), response.getStatusWord()};
}

}  // namespace

Reply split_reply(const ByteBuffer& answer)
{
    return reply_of(ApduResponse(answer));
}

BelgiumEidSmartCardChannel::BelgiumEidSmartCardChannel(readerapi::CardChannel channel)
{
    // Begun before the channel is stored: if this raises, no transaction is recorded and the local
    // channel is released as the exception leaves.
    channel.beginTransaction();
    channel_.emplace(std::move(channel));
    inTransaction_ = true;
}

BelgiumEidSmartCardChannel::BelgiumEidSmartCardChannel(BelgiumEidSmartCardChannel&& other) noexcept
    : inTransaction_(std::exchange(other.inTransaction_, false)), channel_(std::move(other.channel_))
{
    // Moving from an optional leaves it engaged with a moved-from value, so it is emptied
    // explicitly for channel() to detect.
    other.channel_.reset();
}

BelgiumEidSmartCardChannel& BelgiumEidSmartCardChannel::operator=(BelgiumEidSmartCardChannel&& other) noexcept
{
    if (this != &other) {
        // The transaction held so far must end before its channel is overwritten, or nothing could
        // end it later. The self-assignment test above keeps this from ending a transaction that
        // is still wanted.
        deselect(inTransaction_, channel_);
        inTransaction_ = std::exchange(other.inTransaction_, false);
        channel_ = std::move(other.channel_);
        other.channel_.reset();
    }
    return *this;
}

BelgiumEidSmartCardChannel::~BelgiumEidSmartCardChannel()
{
    deselect(inTransaction_, channel_);
}

ApduCardChannel& BelgiumEidSmartCardChannel::channel()
{
    if (!channel_) {
        FRAMEWORK_THROW(BeidCardException("The Belgium eID card channel was moved away."));
    }
    return *channel_;
}

Reply BelgiumEidSmartCardChannel::transmit(
    const framework::card::protocol::Apdu<framework::card::protocol::case2>& command)
{
    return reply_of(channel().transmit(command));
}

Reply BelgiumEidSmartCardChannel::transmit(
    const framework::card::protocol::Apdu<framework::card::protocol::case3>& command)
{
    return reply_of(channel().transmit(command));
}

std::vector<readerapi::ccid::Feature> BelgiumEidSmartCardChannel::getCCIDFeatures()
{
    return channel().getCCIDFeatures();
}

ByteBuffer BelgiumEidSmartCardChannel::sendControl(const readerapi::ccid::Feature& feature, const ByteBuffer& data)
{
    return channel().sendControl(feature, data);
}

void deselect(bool& inTransaction, std::optional<ApduCardChannel>& channel) noexcept
{
    if (!inTransaction || !channel) {
        return;
    }
    // Cleared before the attempt, so a failed end is not tried a second time.
    inTransaction = false;
    try {
        channel->getCardChannel().endTransaction();
    } catch (const std::exception& e) {
        // Logging can itself throw, and an exception leaving this noexcept function would
        // terminate the program.
        try {
            FRAMEWORK_LOG_EXCEPTION(framework::logging::channel_framework, framework::logging::warning, e);
        } catch (...) {
        }
    }
}

}  // namespace beid::smartcard
