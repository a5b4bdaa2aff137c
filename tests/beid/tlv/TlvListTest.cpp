/*
 * Parses hand-written buffers of tag, length and value into a TlvList and compares the records
 * found, then looks one up by its tag. Accepted buffers run through a table that compares tags and
 * values in order, while refused ones must throw TlvInvalidTlvLength with its exact text. Each
 * case parses into a fresh list, so no record carries over from the case before.
 */
#include "beid/tlv/TlvException.hpp"
#include "beid/tlv/TlvList.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using beid::TlvList;
using framework::memory::ByteBuffer;

ByteBuffer hex(const std::string& text)
{
    return ByteBuffer::fromHexString(text);
}

ByteBuffer repeated(std::size_t count, std::uint8_t byte)
{
    return ByteBuffer().append(count, byte);
}

struct ParseCase {
    const char* name;
    ByteBuffer bytes;
    std::vector<TlvList::Record> records;
};

TEST(TlvList, ParsesRecordsUpToTheEndMarker)
{
    // A length byte of FF adds 255 and goes on to the next byte, and the first byte below FF ends
    // the length: FF 2D is 255 + 45 = 300. A length of exactly 255 therefore needs a closing 00.
    // Tag 0 ends the list when its length is 0 or absent, but with length 1 it is a record.
    const ParseCase cases[] = {
        {"empty", {}, {}},
        {"end marker stops the list", hex("0103414243000001024142"), {{1, hex("414243")}}},
        {"lone trailing 00 ends the list", hex("01014100"), {{1, hex("41")}}},
        {"empty value", hex("0500"), {{5, {}}}},
        {"version record is an ordinary record", hex("0001050102AABB"), {{0, hex("05")}, {1, hex("AABB")}}},
        {"repeated tags all stay", hex("0701410701420000"), {{7, hex("41")}, {7, hex("42")}}},
        {"255 as FF 00", hex("09FF00").append(repeated(255, 0x31)), {{9, repeated(255, 0x31)}}},
        {"300 as FF 2D", hex("09FF2D").append(repeated(300, 0x32)), {{9, repeated(300, 0x32)}}},
        {"510 as FF FF 00", hex("09FFFF00").append(repeated(510, 0x33)), {{9, repeated(510, 0x33)}}},
    };
    for (const auto& c : cases) {
        TlvList list;
        list.parseTlvBuffer(c.bytes);
        // A wrong count has to stop the test here, as the loop below indexes records() by the
        // expected size.
        ASSERT_EQ(list.records().size(), c.records.size()) << c.name;
        for (std::size_t i = 0; i < c.records.size(); ++i) {
            EXPECT_EQ(list.records()[i].tag, c.records[i].tag) << c.name;
            EXPECT_EQ(list.records()[i].value, c.records[i].value) << c.name;
        }
    }
}

TEST(TlvList, RefusesAValuePastTheEnd)
{
    // The last case announces 255 + 45 = 300 bytes and brings 299.
    const ByteBuffer cases[] = {
        hex("01034142"),    // value shorter than its length
        hex("010141" "02"), // trailing lone tag other than 0
        hex("01FF"),        // the buffer ends inside the length
        hex("01FF2D").append(repeated(299, 0x41)),
    };
    for (const auto& bytes : cases) {
        TlvList list;
        try {
            list.parseTlvBuffer(bytes);
            ADD_FAILURE() << bytes.toHexString() << " parsed";
        } catch (const beid::TlvInvalidTlvLength& e) {
            EXPECT_STREQ(e.what(), "Invalid TLV structure length.");
        }
    }
}

TEST(TlvList, FindsTheFirstRecordOfATag)
{
    TlvList list;
    list.parseTlvBuffer(hex("07014107014200"));
    ASSERT_TRUE(list.find(7));
    EXPECT_EQ(list.find(7)->value, hex("41"));
    EXPECT_FALSE(list.find(8));
}

}  // namespace
