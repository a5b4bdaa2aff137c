/*
 * Reads one record and returns its raw bytes, asking again when the card names another length.
 */
#include "emv/smartcard/functor/EmvSmartCardReadRecordFunctor.hpp"

#include "emv/EmvException.hpp"
#include "emv/smartcard/functor/CommandTags.hpp"

namespace emv::smartcard {

using framework::card::protocol::Apdu;
using framework::card::protocol::case2;
using framework::memory::ByteBuffer;

// For sfi 2, P2 is 0x14: 2 << 3 is 0x10, and the low bits 100 mark P1 as a record number.
ReadRecordFunctor::ReadRecordFunctor(std::uint8_t sfi, std::uint8_t record)
    : record_(record), p2_(static_cast<std::uint8_t>((sfi << 3) | 4))
{
}

ByteBuffer ReadRecordFunctor::operator()(EmvSmartCardChannel& channel) const
{
    const Apdu<case2> command(0x00, 0xB2, record_, p2_, 0x00);
    auto response = channel.transmit(command);
    // 6Cxx rejects Le and gives the right one in xx: 6C1A repeats the command with Le 1A. A second
    // 6Cxx fails below.
    if ((response.getStatusWord() >> 8) == 0x6C) {
        response = channel.transmit(Apdu<case2>(0x00, 0xB2, record_, p2_, response.getStatusWord() & 0xFF));
    }
    if (response.getStatusWord() != 0x9000) {
        FRAMEWORK_THROW(with_command_and_status_tags(EmvException("Read record of the EMV card on the card reader failed."),
                                                     ByteBuffer(command.data(), command.size()), response));
    }
    return response.getData().toByteBuffer();
}

}  // namespace emv::smartcard
