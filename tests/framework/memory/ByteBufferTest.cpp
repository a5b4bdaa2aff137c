/*
 * Checks a byte buffer's conversions to and from hex and Base64 text, and its shrinking,
 * appending, copying and moving. The conversion tests are mostly tables whose rows run through
 * both directions or through a parse that must fail. A failing parse is caught by its own
 * exception type, then its message and its name/value tags are compared.
 */
#include "framework/ExceptionDescription.hpp"
#include "framework/memory/ByteBuffer.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

using framework::memory::ByteBuffer;
using framework::memory::InvalidBase64StringException;
using framework::memory::InvalidHexStringException;

// The value of the tag with the given name, or "" when the exception has none.
template <class E>
std::string tagValue(const E& e, const std::string& name)
{
    // The first match wins. A missing tag yields an empty string, so a comparison with a non-empty
    // expected value still fails.
    for (const auto& [tagName, value] : e.tags()) {
        if (tagName == name) {
            return value;
        }
    }
    return "";
}

// Tags are looked up by these exact strings, exception type included, so a hex length error and a
// Base64 length error carry different tag names.
const std::string lengthTagOfHex = "framework::memory::InvalidHexStringException::string_length_tag";
const std::string charTagOfHex = "framework::memory::InvalidHexStringException::encoded_char_tag";
const std::string lengthTagOfBase64 = "framework::memory::InvalidBase64StringException::string_length_tag";
const std::string stringTagOfBase64 = "framework::memory::InvalidBase64StringException::encoded_string_tag";

struct TextCase {
    ByteBuffer bytes;
    std::string hex;
    std::string base64;
};

TEST(ByteBufferConversion, WritesHexAndBase64)
{
    // One, two and three bytes cover the Base64 endings with two, one and no padding characters.
    // FB EF BE splits into four six-bit groups of value 62, hence "++++", and 00 0A FF ends in a
    // group of value 63, hence "/".
    const TextCase cases[] = {
        {{}, "", ""},
        {{0x00}, "00", "AA=="},
        {{0x00, 0x00}, "0000", "AAA="},
        {{0x00, 0x00, 0x00}, "000000", "AAAA"},
        {{0x00, 0x0A, 0xFF}, "000AFF", "AAr/"},
        {{0xFB, 0xEF, 0xBE, 0x4D}, "FBEFBE4D", "++++TQ=="},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.bytes.toHexString(), c.hex);
        EXPECT_EQ(c.bytes.toBase64String(), c.base64);
        EXPECT_EQ(ByteBuffer::fromHexString(c.hex), c.bytes) << c.hex;
        EXPECT_EQ(ByteBuffer::fromBase64String(c.base64), c.bytes) << c.base64;
    }
}

TEST(ByteBufferConversion, ReadsEitherCaseAndIgnoresLeftoverBase64Bits)
{
    EXPECT_EQ(ByteBuffer::fromHexString("0a1B"), (ByteBuffer{0x0A, 0x1B}));
    EXPECT_EQ(ByteBuffer::fromHexString("abcdefABCDEF"), (ByteBuffer{0xAB, 0xCD, 0xEF, 0xAB, 0xCD, 0xEF}));
    // "AB==" holds the six-bit values 0 and 1. The byte takes all six bits of A and the top two of
    // B, which gives 00; the low four bits of B (0001) are dropped instead of being refused.
    EXPECT_EQ(ByteBuffer::fromBase64String("AB=="), (ByteBuffer{0x00}));
}

TEST(ByteBufferConversion, RoundTripsEveryByteValue)
{
    ByteBuffer all;
    // The counter is an int because an 8-bit one would wrap from 255 to 0 and never reach 256.
    for (int i = 0; i < 256; ++i) {
        all.append(static_cast<std::uint8_t>(i));
    }
    // 37 leaves remainder 1 modulo 3, so successive lengths (0, 37, 74) go through zero, two and
    // one padding characters.
    for (std::size_t length = 0; length <= all.size(); length += 37) {
        const ByteBuffer part = all.substr(0, length);
        EXPECT_EQ(ByteBuffer::fromHexString(part.toHexString()), part);
        EXPECT_EQ(ByteBuffer::fromBase64String(part.toBase64String()), part);
    }
}

struct HexErrorCase {
    std::string text;
    std::string message;
    std::string tagName;
    // Tag values are text; a length or character code is written in decimal, such as "71" for G.
    std::string tagValue;
};

TEST(ByteBufferConversion, RejectsBadHexWithTags)
{
    // The length is judged before the characters: "GGG" reports length 3, not its G. The character
    // tag names the first bad character, so "0x1G" reports x (120) and not G. The code is that of
    // a signed char: byte E9 is 233 - 256 = -23.
    const HexErrorCase cases[] = {
        {"ABC", "The hex string length should be a multiple of 2.", lengthTagOfHex, "3"},
        {"GGG", "The hex string length should be a multiple of 2.", lengthTagOfHex, "3"},
        {"0G", "The hex string contains invalid encoded characters", charTagOfHex, "71"},
        {"G0", "The hex string contains invalid encoded characters", charTagOfHex, "71"},
        {"00 1", "The hex string contains invalid encoded characters", charTagOfHex, "32"},
        {"0x1G", "The hex string contains invalid encoded characters", charTagOfHex, "120"},
        {std::string("\xE9") + "0", "The hex string contains invalid encoded characters", charTagOfHex, "-23"},
    };
    for (const auto& c : cases) {
        try {
            ByteBuffer::fromHexString(c.text);
            ADD_FAILURE() << "no exception for " << c.text;
        } catch (const InvalidHexStringException& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.text;
            EXPECT_EQ(tagValue(e, c.tagName), c.tagValue) << c.text;
            // The throw location comes last, after the tags that describe the error itself.
            EXPECT_EQ(e.tags().back().first, "framework::throw_location_");
            EXPECT_FALSE(e.nested());
        }
    }
}

struct Base64ErrorCase {
    std::string text;
    std::string message;
    std::string tagName;
    std::string tagValue;
    // Whether an inner exception is attached: expected for characters outside the alphabet, but
    // not for a wrong length or misplaced padding.
    bool nested;
};

TEST(ByteBufferConversion, RejectsBadBase64WithTags)
{
    const std::string invalid = "The base64 string contains invalid characters.";
    // The rows with "=" too early or three times fail although their length is a multiple of 4.
    // Spaces, line breaks and the "-" and "_" of the URL-safe alphabet are refused as well.
    const Base64ErrorCase cases[] = {
        {"AAA", "The base64 string length should be a multiple of 4.", lengthTagOfBase64, "3", false},
        {"A=AA", invalid, stringTagOfBase64, "A=AA", false},
        {"A===", invalid, stringTagOfBase64, "A===", false},
        {"AAAA=AAA", invalid, stringTagOfBase64, "AAAA=AAA", false},
        {"AA A", invalid, stringTagOfBase64, "AA A", true},
        {"AA-_", invalid, stringTagOfBase64, "AA-_", true},
        {"AAA\n", invalid, stringTagOfBase64, "AAA\n", true},
    };
    for (const auto& c : cases) {
        try {
            ByteBuffer::fromBase64String(c.text);
            ADD_FAILURE() << "no exception for " << c.text;
        } catch (const InvalidBase64StringException& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.text;
            EXPECT_EQ(tagValue(e, c.tagName), c.tagValue) << c.text;
            EXPECT_EQ(static_cast<bool>(e.nested()), c.nested) << c.text;
        }
    }
}

TEST(ByteBufferConversion, ConversionErrorsAreInvalidArguments)
{
    // Both texts have a valid length, so it is their characters that fail, and a handler for the
    // framework's general invalid-argument type catches either error.
    EXPECT_THROW(ByteBuffer::fromHexString("Z0"), framework::InvalidArgumentException);
    EXPECT_THROW(ByteBuffer::fromBase64String("$$$$"), framework::InvalidArgumentException);
}

TEST(ByteBufferEditing, ShrinkRemovesTrailingBytesOrRefuses)
{
    ByteBuffer empty;
    EXPECT_NO_THROW(empty.shrink(0));
    try {
        empty.shrink(1);
        ADD_FAILURE() << "shrink beyond size accepted";
    } catch (const framework::InvalidArgumentException& e) {
        EXPECT_STREQ(e.what(), "Shrink size too high.");
    }
    ByteBuffer bytes{1, 2, 3, 4};
    // The argument is the number of bytes to remove, not the new size: 3 off four bytes leaves
    // one.
    EXPECT_EQ(bytes.shrink(3), ByteBuffer{1});
}

TEST(ByteBufferEditing, AppendsRangesAndChecksTheirStart)
{
    const ByteBuffer source{1, 2, 3};
    ByteBuffer target{9};
    // The arguments are source, start and count. A count that runs past the end is cut: start 1
    // and count 5 on three bytes append just 2 and 3.
    target.append(source, 1, 5).append(2, 0xEE).append(0x7F);
    EXPECT_EQ(target, (ByteBuffer{9, 2, 3, 0xEE, 0xEE, 0x7F}));
    // A start equal to the source's size is still accepted; the next higher one throws.
    EXPECT_NO_THROW(target.append(source, 3, 1));
    EXPECT_THROW(target.append(source, 4, 1), std::out_of_range);
}

TEST(ByteBufferEditing, CopiesAreIndependentAndMovesEmptyTheSource)
{
    ByteBuffer original{1, 2};
    ByteBuffer copy = original;
    copy[0] = 7;
    EXPECT_EQ(original[0], 1);
    ByteBuffer moved = std::move(original);
    EXPECT_TRUE(original.empty());  // NOLINT(bugprone-use-after-move): a move leaves it empty
    EXPECT_EQ(moved, (ByteBuffer{1, 2}));
    EXPECT_LT((ByteBuffer{1, 2}), (ByteBuffer{1, 3}));
}

}  // namespace
