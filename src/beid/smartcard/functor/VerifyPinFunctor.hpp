#pragma once

#include "beid/smartcard/BelgiumEidSmartCardChannel.hpp"
#include "beid/smartcard/PinCode.hpp"

#include "framework/card/protocol/Apdu.hpp"

namespace beid::smartcard {

// Verifies a PIN given by the caller with its VERIFY command, which it wipes when destroyed.
class VerifyPinFunctor {
public:
    explicit VerifyPinFunctor(framework::card::protocol::Apdu<framework::card::protocol::case3> command);
    ~VerifyPinFunctor();
    VerifyPinFunctor(const VerifyPinFunctor&) = delete;
    VerifyPinFunctor& operator=(const VerifyPinFunctor&) = delete;

    PinVerification operator()(BelgiumEidSmartCardChannel& channel) const;

private:
    framework::card::protocol::Apdu<framework::card::protocol::case3> command_;
};

}  // namespace beid::smartcard
