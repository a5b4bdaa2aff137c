/*
 * Has the card reader collect the PIN and verify it with the card, so the PIN never passes through
 * this code. The call looks up the reader's PIN pad feature, sends the prepared template as a
 * control, and splits the answer into data and status word for the checks.
 */
#include "beid/smartcard/functor/VerifyPinOnReaderFunctor.hpp"

#include "beid/BeidPinException.hpp"
#include "beid/smartcard/BelgiumEidSmartCardReplyValidator.hpp"
#include "readerapi/core/ccid/PinPad.hpp"

namespace beid::smartcard {

using framework::memory::ByteBuffer;

namespace {

// VERIFY with a PIN block of length 0 and every digit F: the reader puts the typed digits in.
ByteBuffer pin_pad_template()
{
    return {0x00, 0x20, 0x00, 0x01, 0x08, 0x20, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
}

}  // namespace

VerifyPinOnReaderFunctor::VerifyPinOnReaderFunctor() : data_(pin_pad_template()) {}

PinVerification VerifyPinOnReaderFunctor::operator()(BelgiumEidSmartCardChannel& channel) const
{
    const auto feature = readerapi::ccid::findVerifyPinDirect(channel);
    if (!feature) {
        FRAMEWORK_THROW(BeidVerifyPinNotSupportedException("Verifying the pin code on the reader is not supported."));
    }
    const ByteBuffer answer = channel.sendControl(*feature, data_.serialize());
    // A status word takes two bytes, so a shorter answer is rejected before its status word is
    // interpreted.
    if (answer.size() < 2) {
        raise_rejected(BeidCardException("Verifing the pin code of the Belgium eID card on the card reader failed."),
                       answer.toHexString(), split_reply(answer));
    }
    const Reply reply = split_reply(answer);
    // Refuses unexpected status words first, because pin_verification_of would report them as
    // verified.
    BelgiumEidSmartCardReplyValidator::validateVerifyPinOnReaderReply(answer, reply);
    return pin_verification_of(reply.second);
}

}  // namespace beid::smartcard
