/*
 * Selects an application by name and returns the answer data, repeating the command once if the
 * card asks for an exact length.
 */
#include "emv/smartcard/functor/EmvSmartCardSelectApplicationFunctor.hpp"

#include "emv/EmvException.hpp"
#include "emv/smartcard/functor/CommandTags.hpp"

#include <utility>

namespace emv::smartcard {

using framework::card::protocol::Apdu;
using framework::card::protocol::case3;
using framework::card::protocol::case4;
using framework::memory::ByteBuffer;

SelectApplicationFunctor::SelectApplicationFunctor(ByteBuffer aid) : aid_(std::move(aid)) {}

ByteBuffer SelectApplicationFunctor::operator()(EmvSmartCardChannel& channel) const
{
    const Apdu<case3> command(0x00, 0xA4, 0x04, 0x00, aid_);
    auto response = channel.transmit(command);
    // The first try carries no Le. 6Cxx names the wanted one, so the retry must be a case-4
    // command, the same bytes with xx at the end.
    if ((response.getStatusWord() >> 8) == 0x6C) {
        response = channel.transmit(Apdu<case4>(0x00, 0xA4, 0x04, 0x00, aid_, response.getStatusWord() & 0xFF));
    }
    if (response.getStatusWord() != 0x9000) {
        // The tag shows the first command, even when the failing answer came from the retry.
        FRAMEWORK_THROW(with_command_tags(EmvException("Failed to select the file on the EMV card."),
                                          ByteBuffer(command.data(), command.size()), response));
    }
    return response.getData().toByteBuffer();
}

}  // namespace emv::smartcard
