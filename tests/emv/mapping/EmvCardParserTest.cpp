// The readers of card answers: directory records, FCIs, file locators and records.
#include "emv/EmvException.hpp"
#include "support/HexBytes.hpp"
#include "emv/mapping/EmvCardParser.hpp"
#include "framework/core/asn1/Asn1Exception.hpp"
#include "support/EmvCardModel.hpp"
#include "support/ExceptionMessage.hpp"

#include <gtest/gtest.h>

namespace {

using emv::mapping::EmvCardParser;
using framework::memory::ByteBuffer;
using orv::test::hex;
using orv::test::messageOf;
using orv::test::tlv;

// Writes 4F, 50 and 87 in exactly the order the directory walk asks for; a change of order here
// would end the walk at this entry.
ByteBuffer entry(const char* aid, const std::string& label, std::uint8_t priority)
{
    return tlv(0x61, tlv(0x4F, hex(aid)).append(tlv(0x50, label)).append(tlv(0x87, ByteBuffer{priority})));
}

// Joins the children in the order given, which the directory tests rely on for their expected
// order.
ByteBuffer record(std::initializer_list<ByteBuffer> children)
{
    ByteBuffer content;
    for (const auto& child : children) {
        content.append(child);
    }
    return tlv(0x70, content);
}

// The short file number sits in 88 inside A5; the tests hand in its raw bytes so that they can
// also give values out of range.
ByteBuffer pseFci(const ByteBuffer& sfi)
{
    return tlv(0x6F, tlv(0x84, std::string("1PAY.SYS.DDF01")).append(tlv(0xA5, tlv(0x88, sfi))));
}

TEST(EmvCardParserTest, DirectoryRecordsListTheirApplicationsByPriorityStably)
{
    // The priorities come as 2, 1, 2, 1. Lower numbers go first and equal ones keep the card's
    // order, so MAESTRO stays before ELECTRON and MASTERCARD before VISA.
    const auto apps = EmvCardParser::parseApplicationsOnCard(record({entry("A0000000041010", "MASTERCARD", 2),
                                                                      entry("A0000000043060", "MAESTRO", 1),
                                                                      entry("A0000000031010", "VISA", 2),
                                                                      entry("A0000000032010", "ELECTRON", 1)}));
    std::vector<std::string> labels;
    for (const auto& app : apps) {
        labels.push_back(app.label);
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"MAESTRO", "ELECTRON", "MASTERCARD", "VISA"}));
    EXPECT_EQ(apps[0].aid, hex("A0000000043060"));
    EXPECT_EQ(apps[0].priority, 1);

    // A template without 4F, 50 and 87 in that order ends the walk with what came before it.
    const ByteBuffer noLabel = tlv(0x61, tlv(0x4F, hex("A0000000031010")).append(tlv(0x87, ByteBuffer{1})));
    // The walk stops at noLabel instead of skipping it, so MAESTRO is missing from the list
    // although its own entry is whole and its priority is better.
    const auto cut = EmvCardParser::parseApplicationsOnCard(
        record({entry("A0000000041010", "MASTERCARD", 2), noLabel, entry("A0000000043060", "MAESTRO", 1)}));
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut[0].label, "MASTERCARD");
    EXPECT_TRUE(EmvCardParser::parseApplicationsOnCard(record({noLabel})).empty());
    // Priority above 127 counts as an unsigned byte.
    const auto high = EmvCardParser::parseApplicationsOnCard(
        record({entry("A0000000041010", "HIGH", 0x81), entry("A0000000043060", "LOW", 0x01)}));
    // 81 hex is 129. Read as a signed byte it would be -127 and HIGH would come first.
    EXPECT_EQ(high[0].label, "LOW");
}

TEST(EmvCardParserTest, DirectoryFailuresHaveTheirMessages)
{
    // A first child that is no 61 at all is an error, unlike a 61 with parts missing, which only
    // ends the list.
    const struct {
        const char* name;
        ByteBuffer input;
        const char* message;
    } cases[] = {
        {"not a record", tlv(0x77, ByteBuffer()), "Failed to parse the application data, invalid start tag"},
        {"not an application template", record({tlv(0x4F, hex("A0000000041010"))}), "No application template found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(messageOf<emv::EmvException>([&] { EmvCardParser::parseApplicationsOnCard(c.input); }), c.message);
    }
    // All three tags are there in order, so the walk accepts the entry and then fails on reading
    // two bytes as a one-byte priority.
    const ByteBuffer widePriority = tlv(0x61, tlv(0x4F, hex("A0")).append(tlv(0x50, "X")).append(tlv(0x87, hex("0102"))));
    EXPECT_EQ(messageOf<framework::asn1::Asn1Exception>(
                  [&] { EmvCardParser::parseApplicationsOnCard(record({widePriority})); }),
              "The ASN.1 object does not contain an 8-bit number.");
}

TEST(EmvCardParserTest, DirectorySfiMustNameAShortFileFrom1To30)
{
    EXPECT_EQ(EmvCardParser::parseSfiFromPse(pseFci(hex("01"))), 1);
    EXPECT_EQ(EmvCardParser::parseSfiFromPse(pseFci(hex("1E"))), 30);
    // 00 and 1F hex (31) are the nearest values on either side of the range; 28 hex is 40 and is
    // refused as it stands, without any shift to the right.
    for (const auto& sfi : {hex("00"), hex("1F"), hex("28"), hex("FF")}) {
        SCOPED_TRACE(sfi.toHexString());
        EXPECT_EQ(messageOf<emv::EmvInvalidCardDataException>([&] { EmvCardParser::parseSfiFromPse(pseFci(sfi)); }),
                  "The card names a short file outside 1 to 30.");
    }
    // The three checks go from the inside out: 88 missing in A5, A5 missing in 6F, then an outer
    // tag other than 6F. Each level has its own message, which tells how far the reading got.
    EXPECT_EQ(messageOf<emv::EmvException>([] { EmvCardParser::parseSfiFromPse(tlv(0x6F, tlv(0xA5, ByteBuffer()))); }),
              "SFI not found in the data");
    EXPECT_EQ(messageOf<emv::EmvException>([] { EmvCardParser::parseSfiFromPse(tlv(0x6F, ByteBuffer())); }),
              "FCI proprietary template not found in the data");
    EXPECT_EQ(messageOf<emv::EmvException>([] { EmvCardParser::parseSfiFromPse(tlv(0x70, ByteBuffer())); }),
              "Failed to parse the PSE response, invalid start tag");
}

TEST(EmvCardParserTest, ApplicationInfoFromAnFci)
{
    const ByteBuffer fci =
        tlv(0x6F, tlv(0x84, hex("A0000000041010")).append(tlv(0xA5, tlv(0x50, "DEBIT MC").append(tlv(0x87, hex("03"))))));
    // The second argument is only a fallback: the card's own label 50 wins over it.
    const auto info = EmvCardParser::parseApplicationInfo(fci, "MASTERCARD");
    EXPECT_EQ(info.aid, hex("A0000000041010"));
    EXPECT_EQ(info.label, "DEBIT MC");
    EXPECT_EQ(info.priority, 3);
    const auto unnamed =
        EmvCardParser::parseApplicationInfo(tlv(0x6F, tlv(0x84, hex("A0")).append(tlv(0xA5, ByteBuffer()))), "MASTERCARD");
    // Without 50 the label passed in is used, and without 87 the priority is 0. Both tags are
    // optional, unlike 84 below.
    EXPECT_EQ(unnamed.label, "MASTERCARD");
    EXPECT_EQ(unnamed.priority, 0);
    EXPECT_EQ(messageOf<emv::EmvException>(
                  [] { EmvCardParser::parseApplicationInfo(tlv(0x6F, tlv(0xA5, ByteBuffer())), "X"); }),
              "Dedicated file name not found in the data");
}

TEST(EmvCardParserTest, FileLocatorInEitherFormat)
{
    // Each entry has four bytes, and the short file number is in the upper five bits of the first.
    // 08 shifted right by three is 1, with records 1 to 3 and none offline; 10 hex gives 2, with
    // record 2 alone, which counts as one offline record.
    const ByteBuffer locator = hex("08010300 10020201");
    // The same locator comes once as the tagged object 94 in 77 and once in 80, where it has no
    // tag and simply follows the two bytes 1980. Both must give the same entries.
    for (const auto& answer : {tlv(0x77, tlv(0x82, hex("1980")).append(tlv(0x94, locator))),
                               tlv(0x80, hex("1980").append(locator))}) {
        const auto entries = EmvCardParser::parseApplicationFileLocator(answer);
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[0].sfi, 1);
        EXPECT_EQ(entries[0].firstRecord, 1);
        EXPECT_EQ(entries[0].lastRecord, 3);
        EXPECT_EQ(entries[1].sfi, 2);
        EXPECT_EQ(entries[1].offlineRecords, 1);
    }
    // An answer without a locator gives an empty list rather than an error, so a caller has to be
    // ready for no entries.
    EXPECT_TRUE(EmvCardParser::parseApplicationFileLocator(tlv(0x77, tlv(0x82, hex("1980")))).empty());
    EXPECT_TRUE(EmvCardParser::parseApplicationFileLocator(tlv(0x80, hex("1980"))).empty());

    // Six bytes are no multiple of four, one byte is less than the two that come before the
    // locator in 80, and 1980 followed by three bytes leaves an entry one byte short.
    const struct {
        const char* name;
        ByteBuffer answer;
    } broken[] = {
        {"94 of 6 bytes", tlv(0x77, tlv(0x94, hex("080103000801")))},
        {"format 1 without its AIP", tlv(0x80, hex("19"))},
        {"format 1 with a cut entry", tlv(0x80, hex("1980 080103"))},
    };
    for (const auto& c : broken) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(messageOf<emv::EmvException>([&] { EmvCardParser::parseApplicationFileLocator(c.answer); }),
                  "Failed to parse the Application file locator");
    }
    // Shifted right by three, 00 gives 0 and both F8 and FF give 31, the values just outside the
    // range. The bad entry follows a good one, so a check of the first entry alone would not pass.
    for (const auto& first : {hex("00"), hex("F8"), hex("FF")}) {
        SCOPED_TRACE(first.toHexString());
        const ByteBuffer answer = tlv(0x77, tlv(0x94, hex("08010100").append(first).append(hex("010100"))));
        EXPECT_EQ(messageOf<emv::EmvInvalidCardDataException>([&] { EmvCardParser::parseApplicationFileLocator(answer); }),
                  "The card names a short file outside 1 to 30.");
    }
}

TEST(EmvCardParserTest, ApplicationDataFieldsTakeTheirForms)
{
    // Digits are read half a byte at a time until the first F and are cut at 19. That is why the
    // 20-digit number loses its last 9, and 1234F678 gives 1234 and not 1234678.
    const struct {
        const char* name;
        ByteBuffer pan;
        const char* digits;
    } pans[] = {
        {"16 digits", hex("5413330089010434"), "5413330089010434"},
        {"15 digits and F", hex("374245455400126F"), "374245455400126"},
        {"19 digits and F", hex("6703444444444444449F"), "6703444444444444449"},
        {"20 digits", hex("67034444444444444499"), "6703444444444444449"},
        {"F in the middle ends the digits", hex("1234F678"), "1234"},
    };
    for (const auto& c : pans) {
        SCOPED_TRACE(c.name);
        emv::datamodel::ApplicationData data;
        EmvCardParser::parseApplicationData(record({tlv(0x5A, c.pan)}), data);
        EXPECT_EQ(data.pan, c.digits);
    }

    // The record is read into an object that already holds a value. Fields the record lacks stay
    // as they are, so several records can fill one object in turn.
    emv::datamodel::ApplicationData data;
    data.pan = "kept";
    EmvCardParser::parseApplicationData(record({tlv(0x5F20, " \t DOE/JOHN   \r\n"), tlv(0x5F25, hex("240101")),
                                                tlv(0x5F24, hex("301231")), tlv(0x5F28, hex("0056"))}),
                                        data);
    EXPECT_EQ(data.pan, "kept");
    // Blanks, tabs and line ends are cut from both sides of the name.
    EXPECT_EQ(data.name, "DOE/JOHN");
    EXPECT_EQ(data.effective_date, "240101");
    EXPECT_EQ(data.expiration_date, "301231");
    // The code is kept as text of its hex digits, so the leading zeros remain.
    EXPECT_EQ(data.country_code, "0056");

    // Only direct children of 70 count.
    emv::datamodel::ApplicationData nested;
    // The 5A lies in a 77 inside the record and is not searched for there, so the number stays
    // empty.
    EmvCardParser::parseApplicationData(record({tlv(0x77, tlv(0x5A, hex("1234")))}), nested);
    EXPECT_TRUE(nested.pan.empty());
    // A name of blanks alone trims down to nothing and must not run past either end of the text.
    EmvCardParser::parseApplicationData(record({tlv(0x5F20, "   ")}), nested);
    EXPECT_TRUE(nested.name.empty());
}

TEST(EmvCardParserTest, RecordsMustBeOneRecordTemplate)
{
    emv::datamodel::ApplicationData data;
    EXPECT_EQ(messageOf<emv::EmvException>([&] { EmvCardParser::parseApplicationData(tlv(0x77, ByteBuffer()), data); }),
              "Failed to parse the application data, invalid start tag");
    // The record is whole, and the two zero bytes after it are what is refused.
    EXPECT_EQ(messageOf<framework::asn1::Asn1Exception>(
                  [&] { EmvCardParser::parseApplicationData(record({tlv(0x5A, hex("12"))}).append(hex("0000")), data); }),
              "The ASN.1 encoded buffer contains invalid data.");
    // A certificate tag the record lacks gives an empty result, while a wrong outer template
    // throws, so a caller can tell an absent certificate from a bad record.
    EXPECT_EQ(EmvCardParser::findPublicKeyCertificateTag(record({tlv(0x9F46, hex("AABB"))}), 0x9F46), hex("AABB"));
    EXPECT_FALSE(EmvCardParser::findPublicKeyCertificateTag(record({tlv(0x9F46, hex("AABB"))}), 0x90));
    EXPECT_EQ(messageOf<emv::EmvException>(
                  [] { EmvCardParser::findPublicKeyCertificateTag(tlv(0x6F, ByteBuffer()), 0x90); }),
              "Failed to parse the application data, invalid start tag");
}

}  // namespace
