#pragma once

#include "framework/logging/Log.hpp"
#include "readerapi/core/CardChannel.hpp"
#include "readerapi/core/CardReaderChannel.hpp"

#include <exception>
#include <memory>
#include <utility>

namespace readerapi {

template <class Channel>
struct provider_channel;

template <>
struct provider_channel<CardChannel> {
    using type = detail::ICardChannel;
};

template <>
struct provider_channel<CardReaderChannel> {
    using type = detail::ICardReaderChannel;
};

// A channel of either kind over its reader object: keeps the object alive while the channel
// exists and frees the object's channel slot when it ends.
template <class Impl, class Channel>
class BaseChannel {
public:
    using provider_channel_type = typename provider_channel<Channel>::type;

    BaseChannel(std::shared_ptr<Impl> reader, std::unique_ptr<provider_channel_type> channel)
        : reader_(std::move(reader)), channel_(std::move(channel))
    {
    }

    BaseChannel(const BaseChannel&) = delete;
    BaseChannel& operator=(const BaseChannel&) = delete;

    ~BaseChannel()
    {
        // The connection is closed before the slot is freed, so that a waiting poll never
        // connects while this channel's connection still exists.
        channel_.reset();
        try {
            reader_->releaseChannel();
        } catch (const std::exception& e) {
            FRAMEWORK_LOG_EXCEPTION(framework::logging::channel_readerapi, framework::logging::warning, e);
        }
    }

    // Both kinds answer from the reader object's feature cache.
    std::vector<ccid::Feature> getCCIDFeatures() { return reader_->getCCIDFeatures(*channel_); }

    framework::memory::ByteBuffer sendControl(const ccid::Feature& feature, const framework::memory::ByteBuffer& data)
    {
        return channel_->sendControl(feature, data);
    }

protected:
    provider_channel_type& channel() { return *channel_; }

private:
    std::shared_ptr<Impl> reader_;
    std::unique_ptr<provider_channel_type> channel_;
};

}  // namespace readerapi
