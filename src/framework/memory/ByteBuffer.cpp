/*
 * Converts raw bytes to and from hex and Base64 text, and implements appending to, cutting and
 * shrinking a buffer. Both decoders check the length of the text before they read a character, and
 * report bad input as an exception tagged with the length, character or text at fault. Base64
 * decoding has three stages: fromBase64String checks length and padding, decodeBase64 turns every
 * four characters into three bytes, and shrink drops the bytes that came from padding. The append
 * overloads return the buffer itself so that calls can be chained, and substr is built on one of
 * them.
 */
#include "framework/memory/ByteBuffer.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace framework::memory {
namespace {

constexpr char hexDigits[] = "0123456789ABCDEF";
constexpr char base64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Searches a small table that holds both letter cases, so "ff" and "FF" decode alike. Any other
// character raises, with the character attached as a tag.
std::uint8_t hex_string_to_byte(char character)
{
    struct digit {
        char character;
        std::uint8_t value;
    };
    static constexpr digit table[] = {
        {'0', 0},  {'1', 1},  {'2', 2},  {'3', 3},  {'4', 4},  {'5', 5},  {'6', 6},  {'7', 7},
        {'8', 8},  {'9', 9},  {'a', 10}, {'b', 11}, {'c', 12}, {'d', 13}, {'e', 14}, {'f', 15},
        {'A', 10}, {'B', 11}, {'C', 12}, {'D', 13}, {'E', 14}, {'F', 15},
    };
    for (const auto& entry : table) {
        if (entry.character == character) {
            return entry.value;
        }
    }
    FRAMEWORK_THROW(InvalidHexStringException("The hex string contains invalid encoded characters")
                    << tag<InvalidHexStringException::encoded_char_tag>(character));
}

// The decoder's own error, which becomes the nested exception of the invalid-character error.
class Base64DecodeError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// Builds the inverse of the alphabet: indexed by character code, it gives the six-bit value, or -1
// for a character outside the alphabet.
std::array<int, 256> base64Values()
{
    std::array<int, 256> values{};
    values.fill(-1);
    for (int i = 0; i < 64; ++i) {
        values[static_cast<unsigned char>(base64Alphabet[i])] = i;
    }
    // Padding counts as zero bits, so a padded group decodes like a full one and the surplus bytes
    // are removed later.
    values[static_cast<unsigned char>('=')] = 0;
    return values;
}

// Expects a length that is a multiple of 4, since the inner loop reads four characters without a
// bounds check. The result still contains the zero bytes made from padding; the caller has to cut
// them.
ByteBuffer decodeBase64(const std::string& text)
{
    static const std::array<int, 256> values = base64Values();
    ByteBuffer result;
    result.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        std::uint32_t group = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            // The cast matters because char can be signed: a byte above 0x7F would otherwise
            // become a negative index.
            const int value = values[static_cast<unsigned char>(text[i + j])];
            if (value < 0) {
                throw Base64DecodeError("Invalid character in base64 text at offset " + std::to_string(i + j));
            }
            group = (group << 6) | static_cast<std::uint32_t>(value);
        }
        // The four values form 24 bits, split from the top: "TWFu" gives 19, 22, 5 and 46, which
        // make 0x4D616E and so the bytes 4D, 61, 6E.
        result.push_back(static_cast<std::uint8_t>(group >> 16));
        result.push_back(static_cast<std::uint8_t>(group >> 8));
        result.push_back(static_cast<std::uint8_t>(group));
    }
    return result;
}

}  // namespace

ByteBuffer ByteBuffer::fromHexString(const std::string& text)
{
    // An even length also guarantees that text[i + 1] below exists. Empty text passes and gives an
    // empty buffer.
    if (text.size() % 2 != 0) {
        FRAMEWORK_THROW(InvalidHexStringException("The hex string length should be a multiple of 2.")
                        << tag<InvalidHexStringException::string_length_tag>(text.size()));
    }
    ByteBuffer result;
    result.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const std::uint8_t high = hex_string_to_byte(text[i]);
        const std::uint8_t low = hex_string_to_byte(text[i + 1]);
        // The first digit of a pair is the high one: "7F" gives 7 * 16 + 15 = 127.
        result.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return result;
}

std::string ByteBuffer::toHexString() const
{
    std::string text;
    text.reserve(size() * 2);
    for (const std::uint8_t byte : *this) {
        text.push_back(hexDigits[byte >> 4]);
        text.push_back(hexDigits[byte & 0x0F]);
    }
    return text;
}

std::string ByteBuffer::toBase64String() const
{
    std::string text;
    // Rounds up to whole groups: 4 bytes need (4 + 2) / 3 = 2 groups, so 8 characters.
    text.reserve((size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= size(); i += 3) {
        const std::uint32_t group = (std::uint32_t((*this)[i]) << 16) | (std::uint32_t((*this)[i + 1]) << 8) | (*this)[i + 2];
        text.push_back(base64Alphabet[(group >> 18) & 0x3F]);
        text.push_back(base64Alphabet[(group >> 12) & 0x3F]);
        text.push_back(base64Alphabet[(group >> 6) & 0x3F]);
        text.push_back(base64Alphabet[group & 0x3F]);
    }
    // One or two bytes may remain. They are placed at the top of the group, and only the
    // characters that carry their bits are written: the single byte 4D gives "TQ==", while two
    // bytes give three characters and one "=".
    const std::size_t rest = size() - i;
    if (rest > 0) {
        std::uint32_t group = std::uint32_t((*this)[i]) << 16;
        if (rest == 2) {
            group |= std::uint32_t((*this)[i + 1]) << 8;
        }
        text.push_back(base64Alphabet[(group >> 18) & 0x3F]);
        text.push_back(base64Alphabet[(group >> 12) & 0x3F]);
        if (rest == 2) {
            text.push_back(base64Alphabet[(group >> 6) & 0x3F]);
        }
        text.append(3 - rest, '=');
    }
    return text;
}

ByteBuffer ByteBuffer::fromBase64String(const std::string& text)
{
    if (text.size() % 4 != 0) {
        FRAMEWORK_THROW(InvalidBase64StringException("The base64 string length should be a multiple of 4.")
                        << tag<InvalidBase64StringException::string_length_tag>(text.size()));
    }
    // Non-empty text has at least four characters here, so looking at the last but one is within
    // bounds.
    std::size_t pad = 0;
    if (!text.empty() && text.back() == '=') {
        pad = text[text.size() - 2] == '=' ? 2 : 1;
    }
    // The table accepts "=" anywhere, so misplaced padding has to be caught here: "A=B=" ends in
    // one "=" but contains two, and is refused.
    if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '=')) != pad) {
        FRAMEWORK_THROW(InvalidBase64StringException("The base64 string contains invalid characters.")
                        << tag<InvalidBase64StringException::encoded_string_tag>(text));
    }
    ByteBuffer result;
    try {
        result = decodeBase64(text);
    } catch (const Base64DecodeError&) {
        FRAMEWORK_THROW(InvalidBase64StringException("The base64 string contains invalid characters.",
                                                     std::current_exception())
                        << tag<InvalidBase64StringException::encoded_string_tag>(text));
    }
    // Each "=" stands for one surplus byte: "TQ==" decodes to 4D 00 00, and removing two leaves
    // 4D.
    return result.shrink(pad);
}

ByteBuffer& ByteBuffer::append(std::uint8_t byte)
{
    push_back(byte);
    return *this;
}

ByteBuffer& ByteBuffer::append(std::size_t count, std::uint8_t byte)
{
    insert(end(), count, byte);
    return *this;
}

ByteBuffer& ByteBuffer::append(const std::uint8_t* data, std::size_t length)
{
    insert(end(), data, data + length);
    return *this;
}

ByteBuffer& ByteBuffer::append(const ByteBuffer& other)
{
    insert(end(), other.begin(), other.end());
    return *this;
}

ByteBuffer& ByteBuffer::append(const ByteBuffer& other, std::size_t start, std::size_t count)
{
    if (start > other.size()) {
        throw std::out_of_range("ByteBuffer::append: start " + std::to_string(start) + " beyond size " +
                                std::to_string(other.size()));
    }
    // Subtracting from the size, rather than adding start and count, keeps npos from overflowing:
    // with 5 bytes and start 3, npos yields 2. A start equal to the size appends nothing.
    const std::size_t length = std::min(count, other.size() - start);
    const auto first = other.begin() + static_cast<std::ptrdiff_t>(start);
    insert(end(), first, first + static_cast<std::ptrdiff_t>(length));
    return *this;
}

// Shares the limits of the ranged append: a count past the end is cut short, and a start past the
// end raises std::out_of_range.
ByteBuffer ByteBuffer::substr(std::size_t start, std::size_t count) const
{
    return ByteBuffer().append(*this, start, count);
}

ByteBuffer& ByteBuffer::shrink(std::size_t count)
{
    // The sizes are unsigned, so without this check the subtraction would wrap to a huge length.
    if (count > size()) {
        FRAMEWORK_THROW(InvalidArgumentException("Shrink size too high."));
    }
    resize(size() - count);
    return *this;
}

}  // namespace framework::memory
