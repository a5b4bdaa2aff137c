#include "readerapi/pcsc/ContactlessDetection.hpp"

#include <algorithm>

namespace readerapi::pcsc {

contactless_type_t detectContactlessType(const framework::memory::ByteBuffer& atr)
{
    if (atr.size() < 4 || atr[0] != 0x3B || (atr[1] & 0xF0) != 0x80 || atr[2] != 0x80 || atr[3] != 0x01) {
        return none;
    }
    if (atr.size() < 6 || atr[4] != 0x80 || atr[5] != 0x4F) {
        // 13 bytes is the length of the ATR built from an ISO 14443 type B answer.
        return atr.size() == 13 ? iso14443b : iso14443a;
    }
    static constexpr std::uint8_t registeredProvider[] = {0xA0, 0x00, 0x00, 0x03, 0x06};
    if (atr.size() < 13 || !std::equal(std::begin(registeredProvider), std::end(registeredProvider), atr.begin() + 7)) {
        return none;
    }
    switch (atr[12]) {
    case 0x03:
        return iso14443a;
    case 0x07:
        return iso14443b;
    default:
        // Standard 06 with card name 00 07: an SRI X4K memory ticket.
        if (atr.size() >= 15 && atr[12] == 0x06 && atr[13] == 0x00 && atr[14] == 0x07) {
            return sri_ticket;
        }
        return none;
    }
}

}  // namespace readerapi::pcsc
