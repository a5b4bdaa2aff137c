// The GET PROCESSING OPTIONS data built from an FCI's PDOL, and the FCI's language and country.
#include "emv/EmvException.hpp"
#include "emv/datamodel/ProcessingOptionsDataObjectList.hpp"
#include "support/HexBytes.hpp"
#include "framework/core/asn1/Asn1Exception.hpp"
#include "support/EmvCardModel.hpp"
#include "support/ExceptionMessage.hpp"

#include <gtest/gtest.h>

namespace {

using emv::datamodel::processing_options_from_fci;
using framework::memory::ByteBuffer;
using orv::test::hex;
using orv::test::messageOf;
using orv::test::tlv;

// The PDOL goes in as 9F38 inside the proprietary template A5, which stands beside the file name
// 84 inside the FCI template 6F. An empty pdol still writes a 9F38, of length zero, so the "empty
// PDOL" case differs from an FCI that has no 9F38 at all.
ByteBuffer fciWithPdol(const ByteBuffer& pdol)
{
    return tlv(0x6F, tlv(0x84, hex("A0000000041010")).append(tlv(0xA5, tlv(0x9F38, pdol))));
}

TEST(ProcessingOptionsTest, BuildsTheDataThePdolAsksFor)
{
    // Each PDOL entry is a tag and one length byte, and the command is 83, the total length and
    // the values laid end to end. The first case asks for 4 + 6 + 2 + 1 = 13 bytes, hence 830D.
    // Only 9F35 gets a value here, right-aligned in its length: 37 for one byte, 0037 for two and
    // nothing for zero. A last tag without its length byte is dropped, and the entries before it
    // still count.
    const struct {
        const char* name;
        ByteBuffer pdol;
        ByteBuffer command;
    } cases[] = {
        {"the four usual entries", hex("9F6604 9F0206 5F2A02 9F3501"), hex("830D 000000000000000000000000 37")},
        {"one two-byte entry", hex("9F1A02"), hex("83020000")},
        // 8F is a one-byte tag by the five-bit rule; the four-bit rule would read 8F 01 as a tag.
        {"one-byte tag 8F", hex("8F01 9F3501"), hex("8302 00 37")},
        {"terminal type of two bytes", hex("9F3502"), hex("8302 0037")},
        {"terminal type of no bytes", hex("9F3500 9F1A01"), hex("8301 00")},
        {"entry without its length", hex("9F1A02 9F35"), hex("83020000")},
        {"empty PDOL", {}, hex("8300")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(processing_options_from_fci(fciWithPdol(c.pdol)).command, c.command);
    }
}

TEST(ProcessingOptionsTest, LengthsFrom128OnAreWrittenInLongFormUpToWhatOneCommandCarries)
{
    EXPECT_EQ(processing_options_from_fci(fciWithPdol(hex("9F1A7F"))).command.substr(0, 2), hex("837F"));
    // 80 hex is 128, the first length that does not fit the one-byte form, so 81 goes before it.
    const ByteBuffer from128 = processing_options_from_fci(fciWithPdol(hex("9F1A80"))).command;
    EXPECT_EQ(from128, hex("838180").append(128, 0x00));

    // 252 data bytes fit, after 83 81 FC; 253 do not (256 bytes in all).
    const ByteBuffer longest = processing_options_from_fci(fciWithPdol(hex("9F1A7F 9F1B7D"))).command;
    // 7F and 7D hex ask for 127 + 125 = 252 bytes, and three bytes of tag and length make 255.
    EXPECT_EQ(longest.size(), 255u);
    EXPECT_EQ(longest.substr(0, 3), hex("8381FC"));
    // The sums are 253, 510 and 1020. The last one, cut to a single byte, would be 252 and seem to
    // fit, so the sum has to be kept wider than a byte.
    for (const auto& pdol : {hex("9F1A7F 9F1B7E"), hex("9F1AFF 9F1BFF"), hex("9F1AFF9F1AFF9F1AFF9F1AFF")}) {
        EXPECT_EQ(messageOf<emv::EmvInvalidCardDataException>([&] { processing_options_from_fci(fciWithPdol(pdol)); }),
                  "The PDOL asks for more data than one command carries.");
    }
}

TEST(ProcessingOptionsTest, LanguageAndCountryComeFromTheProprietaryTemplate)
{
    // The language 5F2D lies directly in A5, while the country 5F55 lies one level deeper, in
    // BF0C.
    const ByteBuffer fci = tlv(0x6F, tlv(0x84, hex("A0000000041010"))
                                         .append(tlv(0xA5, tlv(0x5F2D, "nlfr").append(tlv(0xBF0C, tlv(0x5F55, "BE"))))));
    const auto options = processing_options_from_fci(fci);
    EXPECT_EQ(options.command, hex("8300"));
    EXPECT_EQ(options.language, "nlfr");
    EXPECT_EQ(options.country, "BE");

    // Without A5 there is neither PDOL, language nor country, and that is a valid answer, not an
    // error.
    const auto bare = processing_options_from_fci(tlv(0x6F, tlv(0x84, hex("A0000000041010"))));
    EXPECT_EQ(bare.command, hex("8300"));
    EXPECT_TRUE(bare.language.empty());
    EXPECT_TRUE(bare.country.empty());
    EXPECT_TRUE(processing_options_from_fci(tlv(0x6F, tlv(0xA5, tlv(0xBF0C, ByteBuffer())))).country.empty());
}

TEST(ProcessingOptionsTest, RefusesAnythingButOneFciTemplate)
{
    EXPECT_EQ(messageOf<emv::EmvException>([] { processing_options_from_fci(tlv(0x70, ByteBuffer())); }),
              "Invalid start of the select application data");
    // The template itself is whole; the extra byte after it is what is refused, and by the ASN.1
    // reader, so the exception type differs from that of a wrong start tag.
    EXPECT_EQ(messageOf<framework::asn1::Asn1Exception>([] { processing_options_from_fci(hex("6F00 00")); }),
              "The ASN.1 encoded buffer contains invalid data.");
}

}  // namespace
