/*
 * Sends command APDUs through a reader channel and collects the whole answer, so callers see one
 * data field and one final status word however many parts the card sent. All four overloads share
 * the transmit template. Status words that report errors are returned, not thrown. ATR, features
 * and control calls go straight to the reader channel.
 */
#include "framework/card/protocol/ApduCardChannel.hpp"
#include "framework/card/protocol/PinCommandTrace.hpp"

#include "framework/card/CardException.hpp"
#include "framework/logging/Log.hpp"
#include "framework/memory/SecureWipe.hpp"

#include <string>
#include <utility>

namespace framework::card::protocol {
namespace {

using memory::ByteBuffer;

// The command as it may be shown: a PIN-carrying command as its header and Lc.
template <int N>
std::string loggable(const ByteBuffer& command)
{
    return loggable_command(command);
}

// SW1 is the last byte but one. A reply too short to hold it gives 0, which ends a 61xx chain.
std::uint8_t sw1(const ByteBuffer& response)
{
    return response.size() >= 2 ? response[response.size() - 2] : 0;
}

std::uint8_t sw2(const ByteBuffer& response)
{
    return response.empty() ? 0 : response.back();
}

// GET RESPONSE 00 C0 00 00 Le, untraced; the raw answer.
ByteBuffer get_response(readerapi::CardChannel& channel, std::uint8_t le)
{
    return channel.sendCommand(ByteBuffer{0x00, 0xC0, 0x00, 0x00, le});
}

template <int N>
ApduResponse transmit(readerapi::CardChannel& channel, const Apdu<N>& apdu)
{
    using namespace logging;
    // A local copy that can be wiped here while the caller's command stays intact for another
    // sending.
    ByteBuffer command(apdu.data(), apdu.size());
    FRAMEWORK_LOG(channel_framework, debug, ">> " << loggable<N>(command));
    ByteBuffer response;
    try {
        response = channel.sendCommand(command);
    } catch (...) {
        // Nothing reads the copy after a failed sending, so all of it goes, header included.
        memory::secure_wipe(command.data(), command.size());
        throw;
    }
    // The copy of a PIN block lives no longer than its sending; the header stays for the traces.
    if (command.size() > 5 && carries_pin(command[1])) {
        // Bytes 0 to 4 are the header and Lc, so a 13-byte PIN command keeps those five and loses
        // the eight after them.
        memory::secure_wipe(command.data() + 5, command.size() - 5);
    }
    FRAMEWORK_LOG(channel_framework, debug, "<< " << response.toHexString());
    if (sw1(response) != 0x61) {
        return ApduResponse(std::move(response));
    }

    // SW1 was 61, so the reply has at least two bytes and the subtraction cannot wrap.
    ByteBuffer data = response.substr(0, response.size() - 2);
    for (std::size_t round = 1;; ++round) {
        // A card that never stops answering 61xx must not hold the caller forever.
        if (round > max_get_response_rounds) {
            FRAMEWORK_THROW(CardException("The card did not end its GET RESPONSE chain.")
                            << tag<card_apdu_tx_>(loggable<N>(command))
                            << tag<card_apdu_rx_>(response.substr(0, response.size() - 2).toHexString())
                            << tag<card_apdu_sw_>(sw1(response) * 256 + sw2(response)));
        }
        // The xx of 61xx is the next Le: 6110 asks for 16 bytes, 6100 for up to 256.
        response = get_response(channel, sw2(response));
        // A reply under two bytes adds no data, and its SW1 of 0 leaves the loop.
        if (response.size() >= 2) {
            data.append(response, 0, response.size() - 2);
        }
        if (sw1(response) != 0x61) {
            break;
        }
    }
    // Each part lost its status word, so only the last one is put back: AA BB 61 01 followed by CC
    // 90 00 gives AA BB CC 90 00. An error in mid-chain returns the data so far with that error's
    // status word.
    return ApduResponse(data.append(sw1(response)).append(sw2(response)));
}

}  // namespace

ApduCardChannel::ApduCardChannel(readerapi::CardChannel channel) : channel_(std::move(channel)) {}

ApduResponse ApduCardChannel::transmit(const Apdu<case1>& command)
{
    // The qualifier is needed: a plain transmit would find the member overloads and call this
    // function again.
    return protocol::transmit(channel_, command);
}

ApduResponse ApduCardChannel::transmit(const Apdu<case2>& command)
{
    return protocol::transmit(channel_, command);
}

ApduResponse ApduCardChannel::transmit(const Apdu<case3>& command)
{
    return protocol::transmit(channel_, command);
}

ApduResponse ApduCardChannel::transmit(const Apdu<case4>& command)
{
    return protocol::transmit(channel_, command);
}

memory::ByteBuffer ApduCardChannel::getATR()
{
    return channel_.getATR();
}

std::vector<readerapi::ccid::Feature> ApduCardChannel::getCCIDFeatures()
{
    return channel_.getCCIDFeatures();
}

memory::ByteBuffer ApduCardChannel::sendControl(const readerapi::ccid::Feature& feature, const memory::ByteBuffer& data)
{
    return channel_.sendControl(feature, data);
}

}  // namespace framework::card::protocol
