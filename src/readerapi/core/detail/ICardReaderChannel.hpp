#pragma once

#include "framework/memory/ByteBuffer.hpp"
#include "readerapi/core/ccid/Feature.hpp"

#include <vector>

namespace readerapi::detail {

// A connection to the reader itself, for CCID controls; destroying it ends the connection.
class ICardReaderChannel {
public:
    virtual ~ICardReaderChannel() = default;
    virtual std::vector<ccid::Feature> getCCIDFeatures() = 0;
    virtual framework::memory::ByteBuffer sendControl(const ccid::Feature& feature,
                                                      const framework::memory::ByteBuffer& data) = 0;
};

}  // namespace readerapi::detail
