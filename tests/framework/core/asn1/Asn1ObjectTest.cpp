// The ASN.1 reader: the forms cards use, and hostile lengths that must fail without reading
// past the buffer (the sanitizer build would report such a read).
#include "framework/core/asn1/Asn1Exception.hpp"
#include "framework/core/asn1/Asn1Object.hpp"
#include "support/ExceptionMessage.hpp"
#include "support/HexBytes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace {

using framework::asn1::asn1_type;
using framework::asn1::Asn1Exception;
using framework::asn1::Asn1Object;
using framework::memory::ByteBuffer;
using orv::test::hex;
using orv::test::messageOf;


ByteBuffer repeated(std::size_t count, std::uint8_t byte)
{
    return ByteBuffer().append(count, byte);
}

// The bytes in a heap block of exactly their size, so that a read past the end is caught.
Asn1Object deserializeExact(const ByteBuffer& bytes)
{
    // A block of at least one byte is allocated even for empty input, while the size handed on
    // stays 0. The block is freed on return, so the tests also rely on the object keeping its own
    // copy of the value.
    std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[bytes.size() ? bytes.size() : 1]);
    std::copy(bytes.begin(), bytes.end(), copy.get());
    return Asn1Object::deserialize(std::make_pair(static_cast<const std::uint8_t*>(copy.get()), bytes.size()));
}

struct ReadCase {
    const char* name;
    ByteBuffer input;
    std::uint16_t tag;
    ByteBuffer value;
};

TEST(Asn1ObjectTest, ReadsShortAndLongFormsOfOneAndTwoByteTags)
{
    // A first length byte up to 7F is the length itself; above 80 its low seven bits count the
    // length bytes that follow. So 81 80 means 128, and 82 00 05 means 5 although one byte would
    // do. 80 itself announces no length bytes and is read as length 0.
    const ReadCase cases[] = {
        {"one-byte tag", hex("020105"), 0x02, hex("05")},
        {"two-byte tag", hex("5F20024142"), 0x5F20, hex("4142")},
        {"long form of one byte", hex("048180").append(repeated(128, 0xAA)), 0x04, repeated(128, 0xAA)},
        {"long form wider than needed", hex("0482000501020304 05"), 0x04, hex("0102030405")},
        {"long form of four bytes", hex("0484000000020102"), 0x04, hex("0102")},
        {"80 is an empty value", hex("0480"), 0x04, {}},
        {"empty value", hex("7000"), 0x70, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Asn1Object object = deserializeExact(c.input);
        EXPECT_EQ(object.tag(), c.tag);
        EXPECT_EQ(object.value(), c.value);
    }
}

struct FailureCase {
    const char* name;
    ByteBuffer input;
    const char* message;
};

TEST(Asn1ObjectTest, RefusesTruncatedOversizedAndOverlongInputWithItsMessage)
{
    const char* notLargeEnough = "The buffer is not large enough.";
    const char* notEncoded = "The buffer is not correctly ASN.1 encoded.";
    const char* invalidData = "The ASN.1 encoded buffer contains invalid data.";
    // The message tells where reading stopped. If tag or length bytes run out, the buffer is not
    // large enough; if the length is complete but exceeds the bytes left, or takes more than four
    // bytes, it is not correctly encoded; bytes left over after the object are invalid data. The
    // row with five length bytes would give length 1 with its one byte AA present, so it fails for
    // its width alone. In the 4 GiB row, offset 6 plus FFFFFFFF would wrap to 5, which is within
    // the 7 bytes of input.
    const FailureCase cases[] = {
        {"empty", {}, notLargeEnough},
        {"first of two tag bytes alone", hex("1F"), notLargeEnough},
        {"no length byte", hex("04"), notLargeEnough},
        {"no length byte after a two-byte tag", hex("9F46"), notLargeEnough},
        {"long-form length cut short", hex("048201"), notLargeEnough},
        {"four length bytes cut short", hex("0484FFFF"), notLargeEnough},
        {"length beyond the bytes", hex("04050102"), notEncoded},
        {"long length beyond the bytes", hex("0481FF01"), notEncoded},
        // Four bytes of FF would wrap a 32-bit sum of offset and length.
        {"four-byte length of 4 GiB", hex("0484FFFFFFFF01"), notEncoded},
        {"five length bytes", hex("04850000000001AA"), notEncoded},
        {"F1 takes 113 length bytes", hex("04F101"), notEncoded},
        {"FF takes 127 length bytes", hex("04FF01"), notEncoded},
        {"a second object after the first", hex("300000"), invalidData},
        {"zero filler after the object", hex("7003010100 0000"), invalidData},
        {"two-byte tag with a third tag byte", hex("5FA00100"), "The tag is not ASN.1 encoded correctly."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(messageOf<Asn1Exception>([&] { deserializeExact(c.input); }), c.message);
    }
}

TEST(Asn1ObjectTest, ReadsAConstructedValueOneLevelAndFailsOnABrokenChild)
{
    // The 13 bytes (0D) hold three children: 5A with 2 bytes takes 4, 5F20 with 3 bytes takes 6,
    // and the empty 9F46 takes 3. One-byte and two-byte tags are mixed so that a wrong step over
    // one child spoils the next.
    const Asn1Object outer = Asn1Object::deserialize(hex("700D 5A0212 34 5F2003414243 9F4600"));
    const auto children = framework::asn1::from_asn1(outer, asn1_type<std::vector<Asn1Object>>{});
    ASSERT_EQ(children.size(), 3u);
    EXPECT_EQ(children[0].tag(), 0x5A);
    EXPECT_EQ(children[1].value(), hex("414243"));
    EXPECT_EQ(children[2].tag(), 0x9F46);
    EXPECT_TRUE(children[2].value().empty());
    // An empty value is a valid parent without children and gives an empty list, not an error.
    EXPECT_TRUE(framework::asn1::from_asn1(Asn1Object(0x70, {}), asn1_type<std::vector<Asn1Object>>{}).empty());

    // The parent is built directly from raw bytes and its constructor does not look into them, so
    // the failure comes only when the children are split. In the third row a good child comes
    // first: one broken sibling makes the whole call fail, and no partial list is returned.
    const struct {
        const char* name;
        ByteBuffer value;
        const char* message;
    } broken[] = {
        {"child longer than the parent", hex("5A05 0102"), "The buffer is not correctly ASN.1 encoded."},
        {"child with five length bytes", hex("5A85 0000000001 01"), "The buffer is not correctly ASN.1 encoded."},
        {"child without its length", hex("5A0101 9F"), "The buffer is not large enough."},
        {"child with a bad tag", hex("5FA00100"), "The tag is not ASN.1 encoded correctly."},
    };
    for (const auto& c : broken) {
        SCOPED_TRACE(c.name);
        const Asn1Object parent(0x70, c.value);
        EXPECT_EQ(messageOf<Asn1Exception>(
                      [&] { framework::asn1::from_asn1(parent, asn1_type<std::vector<Asn1Object>>{}); }),
                  c.message);
    }
}

TEST(Asn1ObjectTest, NumbersNeedTheirExactWidth)
{
    using framework::asn1::from_asn1;
    // The width must match exactly: a longer value is not cut and an empty one is not read as 0.
    // Two bytes are joined high byte first, so 01 02 is 0x0102.
    EXPECT_EQ(from_asn1(Asn1Object::deserialize(hex("020105")), asn1_type<unsigned char>{}), 5);
    EXPECT_EQ(from_asn1(Asn1Object(0x03, hex("0102")), asn1_type<unsigned short>{}), 0x0102);
    EXPECT_EQ(messageOf<Asn1Exception>([] { from_asn1(Asn1Object(0x87, hex("0102")), asn1_type<unsigned char>{}); }),
              "The ASN.1 object does not contain an 8-bit number.");
    EXPECT_EQ(messageOf<Asn1Exception>([] { from_asn1(Asn1Object(0x87, {}), asn1_type<unsigned char>{}); }),
              "The ASN.1 object does not contain an 8-bit number.");
    EXPECT_EQ(messageOf<Asn1Exception>([] { from_asn1(Asn1Object(0x03, hex("010203")), asn1_type<unsigned short>{}); }),
              "The ASN.1 object does not contain a 16-bit number.");
}

TEST(Asn1ObjectTest, TagTestOfTheConstructor)
{
    // Five low bits all set in the first byte announce a second one, as in 5F20 or BF0C. The
    // second byte must have its top bit clear, since a set bit would announce a third; 1F7F is the
    // largest that passes for 1F.
    for (const std::uint16_t good : {0x00, 0x04, 0x70, 0x9E, 0x5F20, 0x9F46, 0xBF0C, 0x1F7F}) {
        EXPECT_NO_THROW(Asn1Object(good, {})) << std::hex << good;
    }
    // 1F, 5F, 9F and FF lack the second byte they announce, 5FA0 and 9F80 announce a third, and
    // 0102 and 8001 carry a second byte that their first does not announce.
    for (const std::uint16_t bad : {0x1F, 0x5F, 0x9F, 0xFF, 0x5FA0, 0x9F80, 0x0102, 0x8001}) {
        EXPECT_THROW(Asn1Object(bad, {}), Asn1Exception) << std::hex << bad;
    }
}

TEST(Asn1ObjectTest, SerializesWithTheShortestLengthForm)
{
    EXPECT_EQ(Asn1Object(0x5F20, hex("4142")).serialize(), hex("5F20024142"));
    // 127 is the last length that fits the short form, 7F. 129 needs 81 81, and 300 needs two
    // length bytes, 82 01 2C.
    EXPECT_EQ(Asn1Object(0x04, repeated(127, 1)).serialize(), hex("047F").append(repeated(127, 1)));
    EXPECT_EQ(Asn1Object(0x04, repeated(129, 1)).serialize(), hex("048181").append(repeated(129, 1)));
    EXPECT_EQ(Asn1Object(0x04, repeated(300, 1)).serialize(), hex("0482012C").append(repeated(300, 1)));
    // The outer length 81 hex is 129: three bytes of inner header plus 126 of data. The inner 81
    // 7E is longer than it need be, yet comes back unchanged, because a value is kept as raw bytes
    // and not encoded anew.
    const ByteBuffer smallest = hex("308181 0481 7E").append(repeated(126, 7));
    EXPECT_EQ(Asn1Object::deserialize(smallest).serialize(), smallest);
    // The object's own length is written afresh, so 82 00 05 shrinks to 05.
    EXPECT_EQ(Asn1Object::deserialize(hex("0482000501020304 05")).serialize(), hex("04050102030405"));
}

TEST(Asn1ObjectTest, FindsNestedChildrenToABoundedDepth)
{
    const Asn1Object fci = Asn1Object::deserialize(hex("6F0E 8402A0B1 A508 BF0C05 5F5502 4245"));
    // Each tag is looked for among the children of the one found before it. The search starts
    // inside the given object, so its own tag 6F is not part of the path.
    const auto country = framework::asn1::find_nested(fci, {0xA5, 0xBF0C, 0x5F55});
    ASSERT_TRUE(country);
    EXPECT_EQ(country->value(), hex("4245"));
    // A missing tag gives an empty result, not an exception.
    EXPECT_FALSE(framework::asn1::find_nested(fci, {0xA5, 0x88}));
    EXPECT_EQ(framework::asn1::find_child(fci, 0x84)->value(), hex("A0B1"));
    // A5 holds no further A5, so a plain search would end empty at the second step. The exception
    // shows that the length of the path, nine tags here, is judged before a missing child can end
    // the search.
    EXPECT_EQ(messageOf<Asn1Exception>([&] {
                  framework::asn1::find_nested(fci, {0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5});
              }),
              "The ASN.1 path is nested too deeply.");
}

}  // namespace
