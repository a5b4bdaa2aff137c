/*
 * Turns raw bytes or separate fields into a typed APDU of one of the four cases, and sends it over
 * a card channel. The preparing functions do not touch the card, so a caller can prepare a whole
 * list first; transmit then lets the variant pick the channel call for that case. CCID control
 * commands bypass the APDU types and go to a reader feature instead.
 */
#include "vek/container/readerapi/CardExchanges.hpp"

#include <algorithm>

namespace orv::vek::container::readerapi {
namespace {

using framework::InvalidArgumentException;
using framework::memory::ByteBuffer;
using namespace framework::card::protocol;

constexpr std::size_t header_bytes = 4;
constexpr std::size_t lc_offset = 4;

ByteBuffer bytes_of(const PreparedCommand& command)
{
    return std::visit([](const auto& apdu) { return ByteBuffer(apdu.data(), apdu.size()); }, command);
}

}  // namespace

Apdu<case3> make_case3_apdu(const ByteBuffer& command)
{
    // Takes everything after Lc; the command needs at least 5 bytes, which prepare_command
    // guarantees.
    const ByteBuffer data = command.substr(lc_offset + 1);
    if (command[lc_offset] != data.size()) {
        FRAMEWORK_THROW(InvalidArgumentException("Invalid data length"));
    }
    return Apdu<case3>(command[0], command[1], command[2], command[3], data);
}

Apdu<case4> make_case4_apdu(const ByteBuffer& command)
{
    // Drops the 5 bytes up to Lc and the final Le, so at least 6 bytes are needed or the unsigned
    // length wraps.
    const ByteBuffer data = command.substr(lc_offset + 1, command.size() - lc_offset - 2);
    if (command[lc_offset] != data.size()) {
        FRAMEWORK_THROW(InvalidArgumentException("Invalid data length"));
    }
    return Apdu<case4>(command[0], command[1], command[2], command[3], data, command.back());
}

PreparedCommand prepare_command(const ByteBuffer& command)
{
    const std::size_t n = command.size();
    if (n < header_bytes) {
        FRAMEWORK_THROW(InvalidArgumentException("Invalid command to send to the card, length must be min 4 bytes"));
    }
    if (n == header_bytes) {
        return Apdu<case1>(command[0], command[1], command[2], command[3]);
    }
    if (n == header_bytes + 1) {
        return Apdu<case2>(command[0], command[1], command[2], command[3], command[4]);
    }
    // 00 A4 04 00 02 3F 00 has 7 bytes and Lc 2, and 2 + 4 + 1 = 7 makes it case 3; one more byte
    // makes 8, so case 4 with that byte as Le.
    if (n == command[lc_offset] + header_bytes + 1u) {
        return make_case3_apdu(command);
    }
    return make_case4_apdu(command);
}

PreparedCommand prepare_apdu(const ApduInput& input)
{
    if (!input.data && !input.le) {
        return Apdu<case1>(input.cla, input.ins, input.p1, input.p2);
    }
    if (!input.data) {
        return Apdu<case2>(input.cla, input.ins, input.p1, input.p2, *input.le);
    }
    if (!input.le) {
        return Apdu<case3>(input.cla, input.ins, input.p1, input.p2, *input.data);
    }
    return Apdu<case4>(input.cla, input.ins, input.p1, input.p2, *input.data, *input.le);
}

CommandResult transmit(ApduCardChannel& channel, const PreparedCommand& command)
{
    ApduResponse response = std::visit([&](const auto& apdu) { return channel.transmit(apdu); }, command);
    // The reported bytes come from the prepared command, not from the caller's input.
    return {bytes_of(command), response.getBytes()};
}

ByteBuffer send_ccid_command(ApduCardChannel& channel, const CcidInput& input)
{
    const auto features = channel.getCCIDFeatures();
    const auto feature = std::find_if(features.begin(), features.end(),
                                      [&](const ::readerapi::ccid::Feature& f) { return f.id == input.feature; });
    if (feature == features.end()) {
        FRAMEWORK_THROW(InvalidArgumentException("Feature not supported on the reader."));
    }
    return channel.sendControl(*feature, input.apdu);
}

}  // namespace orv::vek::container::readerapi
