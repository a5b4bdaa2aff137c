// The token information read from its file bytes: the children it takes, in any order, and the
// first missing or malformed one naming the failure.
#include "beid/datamodel/TokenInfo.hpp"

#include "framework/core/asn1/Asn1Exception.hpp"
#include "support/HexBytes.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using beid::datamodel::deserialize_token_info;
using beid::datamodel::TokenInfo;
using framework::asn1::Asn1Exception;
using framework::memory::ByteBuffer;
using orv::test::hex;

// Expected when the children as a whole do not fit; a number of the wrong width has a message of
// its own.
constexpr char not_token_info[] = "The ASN.1 object does not contain a valid token info object.";

// A SEQUENCE of the children given, with a short-form length.
ByteBuffer sequence(const std::string& children)
{
    // The short form holds lengths up to 127. The five children below take 3 + 5 + 8 + 4 + 6 = 26
    // bytes, so their sequence starts with 30 1A.
    const ByteBuffer content = hex(children);
    return ByteBuffer{0x30, static_cast<std::uint8_t>(content.size())}.append(content);
}

// Each child is a complete tag, length and value in hex, so a test can join them in any order.
// This one is the INTEGER 3.
constexpr char version[] = "020103 ";
constexpr char serial[] = "0403A1B2C3 ";
constexpr char label[] = "8006424550494331 ";  // "BEPIC1"
// Both content bytes of this BIT STRING are read as fields: the first, which normally counts the
// unused bits, comes back as prn_generation 04, and the second as eid_compliant 10.
constexpr char flags[] = "03020410 ";
// The four content bytes fill four fields in their order: graphical, electrical, interface and
// rfu.
constexpr char versions[] = "9E0401050A11 ";

TEST(TokenInfoTest, TakesTheFirstChildOfEachTagInAnyOrderAndEncodesTheObjectAgain)
{
    const std::string inOrder = std::string(version) + serial + label + flags + versions;
    // Adds a UTF8String that no field takes and, at the end, a second INTEGER 9. The version must
    // still be 3, from the first INTEGER.
    const std::string shuffled = std::string(versions) + "0C0141 " + flags + label + version + serial + "020109";
    for (const std::string& children : {inOrder, shuffled}) {
        SCOPED_TRACE(children);
        const TokenInfo info = deserialize_token_info(sequence(children));
        EXPECT_EQ(info.version, 3);
        EXPECT_EQ(info.serial_number, hex("A1B2C3"));
        EXPECT_EQ(info.label, "BEPIC1");
        EXPECT_EQ(info.prn_generation, 0x04);
        EXPECT_EQ(info.eid_compliant, 0x10);
        EXPECT_EQ(info.graphical_perso_version, 0x01);
        EXPECT_EQ(info.electrical_perso_version, 0x05);
        EXPECT_EQ(info.electrical_perso_interface_version, 0x0A);
        EXPECT_EQ(info.version_rfu, 0x11);
        // The encoding keeps the children as they came, with their order, the unused string and
        // the second INTEGER.
        EXPECT_EQ(info.raw_data, sequence(children));
    }
    // A wider length form than needed comes back in the short one.
    const ByteBuffer content = hex(inOrder);
    // 82 announces two length bytes, 00 1A for the 26 bytes of content; the result must start with
    // 30 1A instead.
    const ByteBuffer wide = ByteBuffer{0x30, 0x82, 0x00, static_cast<std::uint8_t>(content.size())}.append(content);
    EXPECT_EQ(deserialize_token_info(wide).raw_data, sequence(inOrder));
}

TEST(TokenInfoTest, TheFirstMissingOrMalformedChildNamesTheFailure)
{
    // Rows that lack a child repeat the serial number to keep five children, so the failure comes
    // from the missing tag and not from the count. In the row with the child past the end, the
    // inner length announces five bytes where two are left.
    const struct {
        const char* name;
        ByteBuffer file;
        const char* message;
    } cases[] = {
        {"not a sequence", hex("3100"), not_token_info},
        {"four children", sequence(std::string(version) + serial + label + flags), not_token_info},
        {"no version, five children", sequence(std::string(serial) + serial + label + flags + versions),
         not_token_info},
        {"version of two bytes", sequence(std::string("02020103 ") + serial + label + flags + versions),
         "The ASN.1 object does not contain an 8-bit number."},
        {"no label", sequence(std::string(version) + serial + serial + flags + versions), not_token_info},
        {"flags of three bytes", sequence(std::string(version) + serial + label + "0303041000 " + versions),
         "The ASN.1 object does not contain a 16-bit number."},
        {"versions of three bytes", sequence(std::string(version) + serial + label + flags + "9E03010500"),
         not_token_info},
        // The version's width is tested before the label is looked for.
        {"bad version and no label", sequence(std::string("0200 ") + serial + serial + flags + versions),
         "The ASN.1 object does not contain an 8-bit number."},
        {"zero bytes after the sequence",
         sequence(std::string(version) + serial + label + flags + versions).append(hex("0000")),
         "The ASN.1 encoded buffer contains invalid data."},
        {"child past the sequence's end", sequence("0405AABB"), "The buffer is not correctly ASN.1 encoded."},
        {"empty file", {}, "The buffer is not large enough."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            deserialize_token_info(c.file);
            // Reached only when nothing was raised. ADD_FAILURE records it and lets the remaining
            // rows run, where FAIL would leave the test.
            ADD_FAILURE() << "decoded";
        } catch (const Asn1Exception& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

}  // namespace
