#pragma once

#include "readerapi/core/BaseChannel.hpp"

namespace readerapi {

// The card channel over its reader object: every operation goes to the provider channel,
// except the CCID features, which come from the reader object's cache.
template <class Impl>
class CardChannelImpl : public BaseChannel<Impl, CardChannel> {
public:
    using BaseChannel<Impl, CardChannel>::BaseChannel;

    void beginTransaction() { this->channel().beginTransaction(); }
    void endTransaction() { this->channel().endTransaction(); }
    bool isCardPresent() { return this->channel().isCardPresent(); }
    contactless_type_t getContactlessType() { return this->channel().getContactlessType(); }
    framework::memory::ByteBuffer getATR() { return this->channel().getATR(); }
    framework::memory::ByteBuffer sendCommand(const framework::memory::ByteBuffer& command)
    {
        return this->channel().sendCommand(command);
    }
};

}  // namespace readerapi
