#pragma once

#include "readerapi/core/detail/ICardChannel.hpp"

#include <memory>
#include <vector>

namespace readerapi {

// The open connection to the card in a reader, returned by CardReader::poll. Destroying it
// closes the connection and frees the reader object for its next channel. Used by one thread
// at a time.
class CardChannel {
public:
    explicit CardChannel(std::unique_ptr<detail::ICardChannel> channel);
    CardChannel(CardChannel&&) noexcept;
    CardChannel& operator=(CardChannel&&) noexcept;
    ~CardChannel();

    void beginTransaction();
    void endTransaction();
    bool isCardPresent();
    contactless_type_t getContactlessType();
    framework::memory::ByteBuffer getATR();
    std::vector<ccid::Feature> getCCIDFeatures();
    framework::memory::ByteBuffer sendCommand(const framework::memory::ByteBuffer& command);
    framework::memory::ByteBuffer sendControl(const ccid::Feature& feature, const framework::memory::ByteBuffer& data);

private:
    std::unique_ptr<detail::ICardChannel> channel_;
};

}  // namespace readerapi
