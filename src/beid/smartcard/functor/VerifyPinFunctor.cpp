/*
 * Sends a prepared VERIFY command over the channel, has the reply validated and turns its status
 * word into a PinVerification.
 */
#include "beid/smartcard/functor/VerifyPinFunctor.hpp"

#include "beid/smartcard/BelgiumEidSmartCardReplyValidator.hpp"

#include <utility>

namespace beid::smartcard {

VerifyPinFunctor::VerifyPinFunctor(framework::card::protocol::Apdu<framework::card::protocol::case3> command)
    : command_(std::move(command))
{
}

VerifyPinFunctor::~VerifyPinFunctor()
{
    command_.wipe();
}

PinVerification VerifyPinFunctor::operator()(BelgiumEidSmartCardChannel& channel) const
{
    const Reply reply = channel.transmit(command_);
    // Must come before the status word is read, since pin_verification_of takes an unknown one for
    // success.
    BelgiumEidSmartCardReplyValidator::validateVerifyPinReply(command_, reply);
    return pin_verification_of(reply.second);
}

}  // namespace beid::smartcard
