/*
 * Carries out the card commands by building a functor from the arguments and applying it at once
 * to the held channel. No answer is kept between calls, so the order that commands need, such as
 * selecting before reading records, is up to the caller.
 */
#include "emv/smartcard/EmvSmartCardImpl.hpp"

#include "emv/smartcard/functor/EmvSmartCardGetDataFunctor.hpp"
#include "emv/smartcard/functor/EmvSmartCardGetProcessingOptionsFunctor.hpp"
#include "emv/smartcard/functor/EmvSmartCardReadRecordFunctor.hpp"
#include "emv/smartcard/functor/EmvSmartCardSelectApplicationFunctor.hpp"
#include "emv/smartcard/functor/EmvSmartCardVerifyPinFunctor.hpp"
#include "emv/smartcard/functor/EmvSmartCardVerifyPinOnReaderFunctor.hpp"

#include <utility>

namespace emv::smartcard {

using framework::memory::ByteBuffer;

// Takes over the channel with its transaction already running; the move is required because the
// channel cannot be copied.
EmvSmartCardImpl::EmvSmartCardImpl(EmvSmartCardChannel channel) : channel_(std::move(channel)) {}

ByteBuffer EmvSmartCardImpl::selectApplication(const ByteBuffer& aid)
{
    return SelectApplicationFunctor(aid)(channel_);
}

ByteBuffer EmvSmartCardImpl::getProcessingOptions(const ByteBuffer& data)
{
    return GetProcessingOptionsFunctor(data)(channel_);
}

ByteBuffer EmvSmartCardImpl::getData(std::uint8_t p2)
{
    return GetDataFunctor(p2)(channel_);
}

ByteBuffer EmvSmartCardImpl::readRecord(std::uint8_t sfi, std::uint8_t record)
{
    return ReadRecordFunctor(sfi, record)(channel_);
}

void EmvSmartCardImpl::verifyPin(const std::string& pin)
{
    const VerifyPinFunctor verify{pin};
    verify(channel_);
}

void EmvSmartCardImpl::verifyPinOnReader()
{
    // No PIN is passed in, so the functor has just the channel to work with.
    VerifyPinOnReaderFunctor{}(channel_);
}

bool EmvSmartCardImpl::isContactless()
{
    // Whatever type the reader reports other than none counts as contactless.
    return channel_.getContactlessType() != readerapi::none;
}

}  // namespace emv::smartcard
