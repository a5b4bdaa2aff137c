#pragma once

#include "readerapi/core/ccid/Feature.hpp"

#include <utility>
#include <vector>

namespace readerapi::pcsc::generic {

// The reader channel of a shared or direct PC/SC connection: driver controls only.
template <class Handle>
class PCSCCardReaderChannel {
public:
    explicit PCSCCardReaderChannel(Handle handle) : handle_(std::move(handle)) {}

    std::vector<ccid::Feature> getCCIDFeatures() { return handle_.getCCIDFeatures(); }

    framework::memory::ByteBuffer sendControl(const ccid::Feature& feature, const framework::memory::ByteBuffer& data)
    {
        return handle_.sendControl(feature.controlCode, data);
    }

private:
    Handle handle_;
};

}  // namespace readerapi::pcsc::generic
