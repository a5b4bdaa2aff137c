/*
 * Forwards each card operation to the one provider channel it owns and hands back the result or
 * the exception unchanged. Nothing is cached or locked at this level.
 */
#include "readerapi/core/CardChannel.hpp"

#include <utility>

namespace readerapi {

CardChannel::CardChannel(std::unique_ptr<detail::ICardChannel> channel) : channel_(std::move(channel)) {}
CardChannel::CardChannel(CardChannel&&) noexcept = default;
// Assigning over an open channel destroys the one held before, which closes its connection. The
// source is left null and may then only be assigned to or destroyed.
CardChannel& CardChannel::operator=(CardChannel&&) noexcept = default;
CardChannel::~CardChannel() = default;

void CardChannel::beginTransaction()
{
    channel_->beginTransaction();
}

// CardTransaction calls this from its destructor, which logs a std::exception thrown here.
void CardChannel::endTransaction()
{
    channel_->endTransaction();
}

bool CardChannel::isCardPresent()
{
    return channel_->isCardPresent();
}

contactless_type_t CardChannel::getContactlessType()
{
    return channel_->getContactlessType();
}

framework::memory::ByteBuffer CardChannel::getATR()
{
    return channel_->getATR();
}

std::vector<ccid::Feature> CardChannel::getCCIDFeatures()
{
    return channel_->getCCIDFeatures();
}

framework::memory::ByteBuffer CardChannel::sendCommand(const framework::memory::ByteBuffer& command)
{
    return channel_->sendCommand(command);
}

framework::memory::ByteBuffer CardChannel::sendControl(const ccid::Feature& feature,
                                                       const framework::memory::ByteBuffer& data)
{
    return channel_->sendControl(feature, data);
}

}  // namespace readerapi
