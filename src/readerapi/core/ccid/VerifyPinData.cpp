#include "readerapi/core/ccid/VerifyPinData.hpp"

#include <utility>

namespace readerapi::ccid {

VerifyPinData::VerifyPinData(framework::memory::ByteBuffer apdu, std::uint16_t minMaxPinDigits)
    : apdu_(std::move(apdu)), minMaxPinDigits_(minMaxPinDigits)
{
}

framework::memory::ByteBuffer VerifyPinData::serialize() const
{
    const auto length = static_cast<std::uint32_t>(apdu_.size());
    framework::memory::ByteBuffer out{
        0x1E,  // bTimerOut: 30 seconds for the first key
        0x1E,  // bTimerOut2: 30 seconds after a key
        0x89,  // bmFormatString: bytes, PIN one byte into the data, left justified, BCD
        0x47,  // bmPINBlockString: 4-bit PIN length field, 7-byte PIN block
        0x04,  // bmPINLengthFormat: PIN length 4 bits into the data
        static_cast<std::uint8_t>(minMaxPinDigits_ & 0xFF),
        static_cast<std::uint8_t>(minMaxPinDigits_ >> 8),
        0x02,              // bEntryValidationCondition: the validation key
        0x01,              // bNumberMessage
        0x09, 0x04,        // wLangId 0x0409
        0x00,              // bMsgIndex
        0x00, 0x00, 0x00,  // bTeoPrologue
        static_cast<std::uint8_t>(length & 0xFF),
        static_cast<std::uint8_t>((length >> 8) & 0xFF),
        static_cast<std::uint8_t>((length >> 16) & 0xFF),
        static_cast<std::uint8_t>(length >> 24),
    };
    return out.append(apdu_);
}

}  // namespace readerapi::ccid
