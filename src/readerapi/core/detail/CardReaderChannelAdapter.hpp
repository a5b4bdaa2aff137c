/*
 * Gives a plain reader-connection class the ICardReaderChannel interface by forwarding both of its
 * operations to the wrapped object.
 */
#pragma once

#include "readerapi/core/detail/ICardReaderChannel.hpp"

#include <utility>

namespace readerapi::detail {

// ICardReaderChannel over an owned plain class with operations of the same names.
template <class T>
class CardReaderChannelAdapter final : public ICardReaderChannel {
public:
    template <class... Args>
    explicit CardReaderChannelAdapter(Args&&... args) : object_(std::forward<Args>(args)...)
    {
    }

    std::vector<ccid::Feature> getCCIDFeatures() override { return object_.getCCIDFeatures(); }
    framework::memory::ByteBuffer sendControl(const ccid::Feature& feature,
                                              const framework::memory::ByteBuffer& data) override
    {
        return object_.sendControl(feature, data);
    }

private:
    // Shares the adapter's lifetime, so a connection that this object owns stays open exactly as
    // long as the adapter exists.
    T object_;
};

}  // namespace readerapi::detail
