/*
 * Passes the CCID calls on to the owned provider channel; a channel from
 * CardReader::openCardReaderChannel keeps the reader object's slot taken until that pointer is
 * destroyed.
 */
#include "readerapi/core/CardReaderChannel.hpp"

#include <utility>

namespace readerapi {

CardReaderChannel::CardReaderChannel(std::unique_ptr<detail::ICardReaderChannel> channel)
    : channel_(std::move(channel))
{
}
CardReaderChannel::CardReaderChannel(CardReaderChannel&&) noexcept = default;
// The channel held before is destroyed, and the moved-from one must not be called.
CardReaderChannel& CardReaderChannel::operator=(CardReaderChannel&&) noexcept = default;
CardReaderChannel::~CardReaderChannel() = default;

std::vector<ccid::Feature> CardReaderChannel::getCCIDFeatures()
{
    return channel_->getCCIDFeatures();
}

framework::memory::ByteBuffer CardReaderChannel::sendControl(const ccid::Feature& feature,
                                                             const framework::memory::ByteBuffer& data)
{
    return channel_->sendControl(feature, data);
}

}  // namespace readerapi
