#pragma once

#include "beid/smartcard/BelgiumEidSmartCardChannel.hpp"
#include "beid/smartcard/PinCode.hpp"

#include "readerapi/core/ccid/VerifyPinData.hpp"

namespace beid::smartcard {

// Verifies the PIN typed on the reader's PIN pad (VERIFY_PIN_DIRECT around an empty PIN block).
class VerifyPinOnReaderFunctor {
public:
    VerifyPinOnReaderFunctor();

    // A reader without a PIN pad raises BeidVerifyPinNotSupportedException before any control.
    PinVerification operator()(BelgiumEidSmartCardChannel& channel) const;

private:
    readerapi::ccid::VerifyPinData data_;
};

}  // namespace beid::smartcard
