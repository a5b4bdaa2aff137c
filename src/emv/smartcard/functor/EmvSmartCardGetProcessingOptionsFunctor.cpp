/*
 * Sends the stored data as GET PROCESSING OPTIONS and returns the answer data unparsed; a status
 * word other than 9000 raises EmvException.
 */
#include "emv/smartcard/functor/EmvSmartCardGetProcessingOptionsFunctor.hpp"

#include "emv/EmvException.hpp"
#include "emv/smartcard/functor/CommandTags.hpp"

#include <utility>

namespace emv::smartcard {

using framework::card::protocol::Apdu;
using framework::card::protocol::case3;
using framework::memory::ByteBuffer;

GetProcessingOptionsFunctor::GetProcessingOptionsFunctor(ByteBuffer data) : data_(std::move(data)) {}

ByteBuffer GetProcessingOptionsFunctor::operator()(EmvSmartCardChannel& channel) const
{
    // data_ goes out as given, so any wrapping the card expects is the caller's job. Over 255
    // bytes the Apdu constructor throws before anything is sent.
    const Apdu<case3> command(0x80, 0xA8, 0x00, 0x00, data_);
    const auto response = channel.transmit(command);
    if (response.getStatusWord() != 0x9000) {
        FRAMEWORK_THROW(with_command_tags(EmvException("Failed to get the processing options from the EMV card."),
                                          ByteBuffer(command.data(), command.size()), response));
    }
    return response.getData().toByteBuffer();
}

}  // namespace emv::smartcard
