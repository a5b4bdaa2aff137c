/*
 * Fetches one data object by its tag 9F p2 and strips tag and length, so the caller gets the bare
 * value. The checks run in a needed order: status word, size, tag, then length.
 */
#include "emv/smartcard/functor/EmvSmartCardGetDataFunctor.hpp"

#include "emv/EmvException.hpp"
#include "emv/smartcard/functor/CommandTags.hpp"

namespace emv::smartcard {

using framework::card::protocol::Apdu;
using framework::card::protocol::case2;
using framework::memory::ByteBuffer;

GetDataFunctor::GetDataFunctor(std::uint8_t p2) : p2_(p2) {}

ByteBuffer GetDataFunctor::operator()(EmvSmartCardChannel& channel) const
{
    const Apdu<case2> command(0x80, 0xCA, 0x9F, p2_, 0x00);
    const ByteBuffer sent(command.data(), command.size());
    const auto response = channel.transmit(command);
    const auto data = response.getData();
    if (response.getStatusWord() != 0x9000) {
        FRAMEWORK_THROW(with_command_tags(EmvException("Failed to get the data from the EMV card."), sent, response));
    }
    constexpr const char* invalidLength = "Invalid response length from the get data command from the EMV card.";
    // Two tag bytes and a length byte must exist before data[0] to data[2] are read.
    if (data.size() < 3) {
        FRAMEWORK_THROW(with_command_tags(EmvException(invalidLength), sent, response));
    }
    if (data[0] != 0x9F || data[1] != p2_) {
        FRAMEWORK_THROW(with_command_tags(EmvException("Invalid response from the get data command from the EMV card."),
                                          sent, response));
    }
    // The length byte is a plain count: 9F 36 02 00 1A has data[2] = 2, so the size must be 5. A
    // length of 0 yields an empty value.
    if (data.size() != 3u + data[2]) {
        FRAMEWORK_THROW(with_command_tags(EmvException(invalidLength), sent, response));
    }
    return ByteBuffer(data.data() + 3, data[2]);
}

}  // namespace emv::smartcard
