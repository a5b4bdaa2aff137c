#pragma once

#include "framework/card/protocol/ApduCardChannel.hpp"
#include "framework/memory/ByteBuffer.hpp"
#include "readerapi/core/CardChannel.hpp"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace beid::smartcard {

// A card reply: the data without the status bytes, and SW1 * 256 + SW2.
using Reply = std::pair<framework::memory::ByteBuffer, std::uint16_t>;

// The card channel of one eID card object, holding the card transaction from construction
// to destruction. Movable, not copyable; a moved-from channel holds neither.
class BelgiumEidSmartCardChannel {
public:
    // Takes the channel and begins the transaction; a failure to begin propagates and releases it.
    explicit BelgiumEidSmartCardChannel(readerapi::CardChannel channel);
    BelgiumEidSmartCardChannel(BelgiumEidSmartCardChannel&& other) noexcept;
    BelgiumEidSmartCardChannel& operator=(BelgiumEidSmartCardChannel&& other) noexcept;
    ~BelgiumEidSmartCardChannel();

    Reply transmit(const framework::card::protocol::Apdu<framework::card::protocol::case2>& command);
    Reply transmit(const framework::card::protocol::Apdu<framework::card::protocol::case3>& command);

    std::vector<readerapi::ccid::Feature> getCCIDFeatures();
    framework::memory::ByteBuffer sendControl(const readerapi::ccid::Feature& feature,
                                              const framework::memory::ByteBuffer& data);

private:
    framework::card::protocol::ApduCardChannel& channel();

    bool inTransaction_ = false;
    std::optional<framework::card::protocol::ApduCardChannel> channel_;
};

// Ends the transaction when one is held; a failure is logged as a warning, never thrown.
void deselect(bool& inTransaction, std::optional<framework::card::protocol::ApduCardChannel>& channel) noexcept;

// The reply pair of a raw answer: the last two bytes are the status word, one byte alone is
// the status word, none is status word 0.
Reply split_reply(const framework::memory::ByteBuffer& answer);

}  // namespace beid::smartcard
