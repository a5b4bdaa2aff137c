/*
 * Lets a plain channel class serve as an ICardChannel without deriving from it: each virtual call
 * goes straight to the operation of the same name on the wrapped object, with arguments, results
 * and exceptions passed through unchanged.
 */
#pragma once

#include "readerapi/core/detail/ICardChannel.hpp"

#include <utility>

namespace readerapi::detail {

// ICardChannel over an owned plain class with operations of the same names.
template <class T>
class CardChannelImpl final : public ICardChannel {
public:
    // Builds the wrapped object in place, so a move-only argument such as an open connection
    // handle is moved in and the adapter becomes its owner.
    template <class... Args>
    explicit CardChannelImpl(Args&&... args) : object_(std::forward<Args>(args)...)
    {
    }

    void beginTransaction() override { object_.beginTransaction(); }
    void endTransaction() override { object_.endTransaction(); }
    bool isCardPresent() override { return object_.isCardPresent(); }
    contactless_type_t getContactlessType() override { return object_.getContactlessType(); }
    framework::memory::ByteBuffer getATR() override { return object_.getATR(); }
    std::vector<ccid::Feature> getCCIDFeatures() override { return object_.getCCIDFeatures(); }
    framework::memory::ByteBuffer sendCommand(const framework::memory::ByteBuffer& command) override
    {
        return object_.sendCommand(command);
    }
    framework::memory::ByteBuffer sendControl(const ccid::Feature& feature,
                                              const framework::memory::ByteBuffer& data) override
    {
        return object_.sendControl(feature, data);
    }

private:
    // Held by value: deleting the adapter through ICardChannel destroys it too, which is how the
    // connection ends.
    T object_;
};

}  // namespace readerapi::detail
