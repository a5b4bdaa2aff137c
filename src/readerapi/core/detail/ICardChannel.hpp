#pragma once

#include "framework/memory/ByteBuffer.hpp"
#include "readerapi/core/ContactlessType.hpp"
#include "readerapi/core/ccid/Feature.hpp"

#include <vector>

namespace readerapi::detail {

// A connection to the card in a reader; destroying it ends the connection.
class ICardChannel {
public:
    virtual ~ICardChannel() = default;
    virtual void beginTransaction() = 0;
    virtual void endTransaction() = 0;
    virtual bool isCardPresent() = 0;
    virtual contactless_type_t getContactlessType() = 0;
    virtual framework::memory::ByteBuffer getATR() = 0;
    virtual std::vector<ccid::Feature> getCCIDFeatures() = 0;
    // The raw response: data followed by SW1 SW2.
    virtual framework::memory::ByteBuffer sendCommand(const framework::memory::ByteBuffer& command) = 0;
    virtual framework::memory::ByteBuffer sendControl(const ccid::Feature& feature,
                                                      const framework::memory::ByteBuffer& data) = 0;
};

}  // namespace readerapi::detail
