/*
 * Recognises the card by comparing the ATR its channel reports with a fixed list, byte for byte.
 * No command is sent to the card by this code.
 */
#include "beid/smartcard/BelgiumEidCardAtr.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace beid::smartcard {
namespace {

constexpr std::size_t atr_length = 13;

constexpr std::array<std::array<std::uint8_t, atr_length>, 3> eid_atrs{{
    {0x3B, 0x98, 0x94, 0x40, 0xFF, 0xA5, 0x03, 0x01, 0x01, 0x01, 0xAD, 0x13, 0x10},
    {0x3B, 0x98, 0x94, 0x40, 0x0A, 0xA5, 0x03, 0x01, 0x01, 0x01, 0xAD, 0x13, 0x10},
    {0x3B, 0x98, 0x13, 0x40, 0x0A, 0xA5, 0x03, 0x01, 0x01, 0x01, 0xAD, 0x13, 0x11},
}};

}  // namespace

bool isBelgiumEidAtr(const framework::memory::ByteBuffer& atr)
{
    // Must precede the comparison: std::equal reads atr_length bytes from atr, and a shorter
    // buffer would be read past its end.
    if (atr.size() != atr_length) {
        return false;
    }
    return std::any_of(eid_atrs.begin(), eid_atrs.end(),
                       [&](const auto& known) { return std::equal(known.begin(), known.end(), atr.begin()); });
}

bool isBelgiumEidCard(readerapi::CardChannel& channel)
{
    return isBelgiumEidAtr(channel.getATR());
}

}  // namespace beid::smartcard
