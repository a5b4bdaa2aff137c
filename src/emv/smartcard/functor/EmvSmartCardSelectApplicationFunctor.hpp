#pragma once

#include "emv/smartcard/EmvSmartCardChannel.hpp"

namespace emv::smartcard {

// SELECT by name (00 A4 04 00 Lc aid); its FCI.
class SelectApplicationFunctor {
public:
    explicit SelectApplicationFunctor(framework::memory::ByteBuffer aid);
    framework::memory::ByteBuffer operator()(EmvSmartCardChannel& channel) const;

private:
    framework::memory::ByteBuffer aid_;
};

}  // namespace emv::smartcard
