/*
 * Lets the user type the PIN on the reader, so the digits never pass through this code. The
 * control structure is built once and sent on each call; the reply is judged by is_pin_verified
 * first, then for the reader's own timeout and cancel codes.
 */
#include "emv/smartcard/functor/EmvSmartCardVerifyPinOnReaderFunctor.hpp"

#include "emv/EmvException.hpp"
#include "emv/smartcard/functor/CommandTags.hpp"
#include "emv/smartcard/functor/PinStatus.hpp"
#include "readerapi/core/ccid/PinPad.hpp"
#include "readerapi/core/ccid/VerifyPinData.hpp"

namespace emv::smartcard {

using framework::card::protocol::ApduResponse;
using framework::memory::ByteBuffer;

namespace {

// wPINMaxExtraDigit: at least 4 and at most 8 digits.
constexpr std::uint16_t pin_pad_digits = 0x0408;

}  // namespace

// The two literals join into 00 20 00 80 08 20 and seven FF: a full VERIFY whose PIN block counts
// 0 digits, for the reader to fill in.
VerifyPinOnReaderFunctor::VerifyPinOnReaderFunctor()
    : structure_(readerapi::ccid::VerifyPinData(ByteBuffer::fromHexString("00200080082" "0FFFFFFFFFFFFFF"), pin_pad_digits)
                     .serialize())
{
}

void VerifyPinOnReaderFunctor::operator()(EmvSmartCardChannel& channel) const
{
    const auto feature = readerapi::ccid::findVerifyPinDirect(channel);
    if (!feature) {
        FRAMEWORK_THROW(EmvVerifyPinNotSupportedException("Verifying the pin code on the reader is not supported."));
    }
    // The reply comes from a control call rather than transmit, so it is wrapped here to get at
    // its status word.
    const ApduResponse response(channel.sendControl(*feature, structure_));
    const std::uint16_t statusWord = response.getStatusWord();
    if (is_pin_verified(statusWord)) {
        return;
    }
    if (statusWord == 0x6400) {
        // structure_ may be shown in the tags because it holds the empty template, not the entered
        // digits.
        FRAMEWORK_THROW(with_command_tags(EmvTimeoutException("Verifing the pin code of the EMV card timed out."),
                                          structure_, response));
    }
    if (statusWord == 0x6401) {
        FRAMEWORK_THROW(with_command_tags(EmvCancelledException(), structure_, response));
    }
    FRAMEWORK_THROW(with_command_tags(EmvException("Verifying the pin code of the EMV card failed."), structure_, response));
}

}  // namespace emv::smartcard
