#pragma once

#include "framework/card/protocol/Apdu.hpp"
#include "framework/card/protocol/ApduResponse.hpp"
#include "readerapi/core/CardChannel.hpp"

#include <cstddef>
#include <vector>

namespace framework::card::protocol {

// Most GET RESPONSE rounds one command may take (64 KiB of chained data) before the card is
// taken to be faulty.
constexpr std::size_t max_get_response_rounds = 256;

// ISO 7816-4 commands and responses over a card channel. Every exchange is traced at debug
// (">> " and "<< " with hex; the data of PIN-carrying commands shows as "***"), and 61xx
// answers are joined with GET RESPONSE into one response with the final status word. Status
// words are the caller's to judge. Used by one thread at a time.
class ApduCardChannel {
public:
    explicit ApduCardChannel(readerapi::CardChannel channel);

    ApduResponse transmit(const Apdu<case1>& command);
    ApduResponse transmit(const Apdu<case2>& command);
    ApduResponse transmit(const Apdu<case3>& command);
    ApduResponse transmit(const Apdu<case4>& command);

    memory::ByteBuffer getATR();
    std::vector<readerapi::ccid::Feature> getCCIDFeatures();
    memory::ByteBuffer sendControl(const readerapi::ccid::Feature& feature, const memory::ByteBuffer& data);

    // The underlying channel, for card transactions.
    readerapi::CardChannel& getCardChannel() { return channel_; }

private:
    readerapi::CardChannel channel_;
};

}  // namespace framework::card::protocol
