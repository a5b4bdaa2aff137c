/*
 * Splits the bytes of a card file into tag-length-value records and looks them up by tag. Parsing
 * appends to the records already held, so find returns the earliest match over all parsed buffers.
 */
#include "beid/tlv/TlvList.hpp"

#include "beid/tlv/TlvException.hpp"

namespace beid {

void TlvList::parseTlvBuffer(const framework::memory::ByteBuffer& bytes)
{
    const std::size_t n = bytes.size();
    std::size_t p = 0;
    while (p < n) {
        const std::uint8_t tag = bytes[p];
        std::size_t length = 0;
        std::size_t lengthBytes = 0;
        for (;;) {
            ++lengthBytes;
            if (p + lengthBytes >= n) {
                // The length runs out with the bytes: it counts one byte more than is there.
                break;
            }
            const std::uint8_t byte = bytes[p + lengthBytes];
            length += byte;
            // FF means that another length byte follows, so a length of exactly 255 is written FF
            // 00.
            if (byte != 0xFF) {
                break;
            }
        }
        if (tag == 0 && length == 0) {
            return;
        }
        const std::size_t value = p + 1 + lengthBytes;
        // The first test keeps n - value from wrapping below zero. Records read before a bad one
        // stay in the list.
        if (value > n || length > n - value) {
            FRAMEWORK_THROW(TlvInvalidTlvLength());
        }
        records_.push_back({tag, bytes.substr(value, length)});
        p = value + length;
    }
}

std::optional<TlvList::Record> TlvList::find(std::uint32_t tag) const
{
    for (const auto& record : records_) {
        if (record.tag == tag) {
            return record;
        }
    }
    return std::nullopt;
}

}  // namespace beid
