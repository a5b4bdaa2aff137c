#pragma once

#include "readerapi/core/detail/ICardReaderChannel.hpp"

#include <memory>
#include <vector>

namespace readerapi {

// A connection to the reader itself, which needs no card, for CCID controls. Destroying it
// frees the reader object for its next channel.
class CardReaderChannel {
public:
    explicit CardReaderChannel(std::unique_ptr<detail::ICardReaderChannel> channel);
    CardReaderChannel(CardReaderChannel&&) noexcept;
    CardReaderChannel& operator=(CardReaderChannel&&) noexcept;
    ~CardReaderChannel();

    std::vector<ccid::Feature> getCCIDFeatures();
    framework::memory::ByteBuffer sendControl(const ccid::Feature& feature, const framework::memory::ByteBuffer& data);

private:
    std::unique_ptr<detail::ICardReaderChannel> channel_;
};

}  // namespace readerapi
