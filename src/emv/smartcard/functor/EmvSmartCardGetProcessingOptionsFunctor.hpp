#pragma once

#include "emv/smartcard/EmvSmartCardChannel.hpp"

namespace emv::smartcard {

// GET PROCESSING OPTIONS (80 A8 00 00 Lc data); the answer data.
class GetProcessingOptionsFunctor {
public:
    explicit GetProcessingOptionsFunctor(framework::memory::ByteBuffer data);
    framework::memory::ByteBuffer operator()(EmvSmartCardChannel& channel) const;

private:
    framework::memory::ByteBuffer data_;
};

}  // namespace emv::smartcard
