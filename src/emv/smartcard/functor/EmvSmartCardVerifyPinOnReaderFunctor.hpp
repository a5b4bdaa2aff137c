#pragma once

#include "emv/smartcard/EmvSmartCardChannel.hpp"

namespace emv::smartcard {

// PIN entry on the reader's PIN pad (VERIFY_PIN_DIRECT) around the VERIFY template
// 00 20 00 80 08 20 FF..FF, 4 to 8 digits.
class VerifyPinOnReaderFunctor {
public:
    VerifyPinOnReaderFunctor();
    void operator()(EmvSmartCardChannel& channel) const;

private:
    framework::memory::ByteBuffer structure_;
};

}  // namespace emv::smartcard
