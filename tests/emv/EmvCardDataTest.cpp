// Application data and public-key certificates read from the virtual EMV card.
#include "emv/EmvCardFixture.hpp"
#include "emv/EmvException.hpp"
#include "support/ExceptionMessage.hpp"

namespace {

using namespace orv::test;
using framework::memory::ByteBuffer;

// Lc 05 covers the template 83, its length 03 and the three data bytes 00 00 37. No Le follows.
const ByteBuffer processing_options = hex("80A8000005 8303000037");
// P1 is the record number. P2 holds the SFI in its upper five bits and 4 in the lower three, so
// SFI 1 gives 1 * 8 + 4 = 0C.
const ByteBuffer read_sfi1_record1 = hex("00B2010C00");
const ByteBuffer read_sfi1_record2 = hex("00B2020C00");

TEST_F(EmvCardTest, ApplicationDataAreReadUntilTheFiveRecordFieldsAreKnown)
{
    insert(standardProfile());
    const auto data = open().applicationData();
    EXPECT_EQ(data.pan, "5413330089010434");
    EXPECT_EQ(data.name, "DOE/JOHN");
    EXPECT_EQ(data.expiration_date, "301231");
    EXPECT_EQ(data.effective_date, "240101");
    EXPECT_EQ(data.country_code, "0056");
    EXPECT_EQ(data.country, "BE");
    EXPECT_EQ(data.language, "nlfr");
    // The PDOL's data go with GET PROCESSING OPTIONS; SFI 2, whose second record holds another
    // PAN, is never read.
    EXPECT_EQ(received(0xA8), std::vector<ByteBuffer>{processing_options});
    EXPECT_EQ(received(0xB2).back(), read_sfi1_record2);
    // Three reads go to the directory, where record 3 is refused, and two to SFI 1 of the selected
    // application.
    EXPECT_EQ(received(0xB2).size(), 3u + 2u);
}

TEST_F(EmvCardTest, ApplicationDataKeepAllNineteenDigitsOfAPan)
{
    auto profile = standardProfile();
    // Nineteen digits fill nine and a half bytes, so the packed field needs a filler digit, which
    // must not show up in the text.
    profile.pan = "6703444444444444449";
    insert(profile);
    EXPECT_EQ(open().applicationData().pan, "6703444444444444449");
}

TEST_F(EmvCardTest, FormatOneAnswerGivesItsFileLocator)
{
    auto profile = standardProfile();
    // A format 1 answer to GET PROCESSING OPTIONS runs the interchange profile and the file
    // locator together under tag 80, without tags of their own. The fields checked below come from
    // records, so they are found only if the locator was cut out at the right place.
    profile.formatOne = true;
    insert(profile);
    const auto data = open().applicationData();
    EXPECT_EQ(data.pan, "5413330089010434");
    EXPECT_EQ(data.country_code, "0056");
}

TEST_F(EmvCardTest, ChainedAndWrongLengthAnswersReadTheSame)
{
    const struct {
        const char* name;
        bool chained;
        bool wrongLength;
    } cases[] = {{"61xx", true, false}, {"6Cxx", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The reference points at the model held by the fixture and is good until the next
        // insert() replaces it.
        auto& model = insert(standardProfile());
        model.setChainedAnswers(c.chained);
        model.setWrongLengthAnswers(c.wrongLength);
        {
        // The inner block destroys this card object, and ends the transaction it holds, before
        // remove() takes the virtual card out of the reader.
        auto card = open();
        EXPECT_EQ(card.applications().size(), 3u);
        const auto data = card.applicationData();
        EXPECT_EQ(data.pan, "5413330089010434");
        EXPECT_EQ(data.name, "DOE/JOHN");
        EXPECT_EQ(card.iccPublicKeyCertificate(hex("A0000000043060")).remainder, chain().iccRemainder);
        if (c.chained) {
            EXPECT_FALSE(received(0xC0).empty());
        } else {
            // READ RECORD and SELECT again with the Le the card named.
            const auto reads = received(0xB2);
            // The library first asks with Le 00, so a READ RECORD that ends in another byte is the
            // repeated one.
            EXPECT_NE(std::find_if(reads.begin(), reads.end(), [](const ByteBuffer& r) { return r.back() != 0x00; }),
                      reads.end());
            const auto selects = received(0xA4);
            // A SELECT without Le has 5 + Lc bytes, and s[4] is Lc. One byte more means that Le
            // was added: 12 bytes for a 7-byte AID become 13.
            EXPECT_NE(std::find_if(selects.begin(), selects.end(),
                                   [](const ByteBuffer& s) { return s.size() == 6u + s[4]; }),
                      selects.end());
        }
        }
        remove();
    }
}

// What a terminal checks of a recovered certificate: header, format, trailer, the hash over the
// fields, the certified modulus and the exponent, and the modulus itself.
void expectCertifies(EVP_PKEY* signer, const emv::datamodel::PublicKeyCertificate& certificate, std::uint8_t format,
                     std::size_t headerSize, EVP_PKEY* certified)
{
    // RSA recovery needs a block as long as the signer's modulus. A failed ASSERT leaves this
    // helper but not the test that called it.
    ASSERT_EQ(certificate.data.size(), rsaModulus(signer).size());
    const ByteBuffer plain = rsaRecover(signer, certificate.data);
    EXPECT_EQ(plain.front(), 0x6A);
    EXPECT_EQ(plain[1], format);
    EXPECT_EQ(plain.back(), 0xBC);
    // The block is the header, the modulus digits, 20 bytes of SHA-1 hash and the one-byte
    // trailer, so 21 bytes go besides the header. A 128-byte block with a 15-byte header would
    // leave 128 - 15 - 21 = 92 digits.
    const std::size_t digits = plain.size() - headerSize - 21;
    const ByteBuffer leftmost = plain.substr(headerSize, digits);
    // The hash skips the leading 6A, which is why the header starts at byte 1, and goes on to data
    // kept outside the block. The order of digits, remainder and exponent is part of the hash.
    const ByteBuffer hashed =
        plain.substr(1, headerSize - 1).append(leftmost).append(certificate.remainder).append(certificate.exponent);
    EXPECT_EQ(plain.substr(headerSize + digits, 20), sha1(hashed));
    // The whole digit field counts as modulus, with no padding cut off, so the certified modulus
    // must be at least as long as that field.
    EXPECT_EQ(ByteBuffer(leftmost).append(certificate.remainder), rsaModulus(certified));
    EXPECT_EQ(certificate.exponent, ByteBuffer{0x03});
}

TEST_F(EmvCardTest, CertificatesRecoverToTheKeysOfTheChain)
{
    insert(standardProfile());
    auto card = open();
    const auto issuer = card.issuerPublicKeyCertificate(hex("A0000000043060"));
    expectCertifies(chain().ca.get(), issuer, 0x02, 15, chain().issuer.get());
    EXPECT_FALSE(issuer.remainder.empty());
    const auto icc = card.iccPublicKeyCertificate(hex("A0000000043060"));
    // The ICC header has a 10-byte PAN where the issuer's has a 4-byte identifier, hence 15 + 6 =
    // 21 bytes.
    expectCertifies(chain().issuer.get(), icc, 0x04, 21, chain().icc.get());
    EXPECT_FALSE(icc.remainder.empty());
    // The PAN in the ICC certificate is the card's, padded with F.
    EXPECT_EQ(rsaRecover(chain().issuer.get(), icc.data).substr(2, 10), hex("5413330089010434FFFF"));
}

TEST_F(EmvCardTest, CertificateReadsEveryRecordOfTheSelectedAid)
{
    insert(standardProfile());
    open().issuerPublicKeyCertificate(hex("D056000666111010"));
    // The AID is given by the caller, so it is selected directly and the directory is neither
    // selected nor read.
    EXPECT_EQ(received(0xA4), std::vector<ByteBuffer>{hex("00A4040008 D056000666111010")});
    // Reading does not stop once the certificate is found. It covers records 1 and 2 of SFI 1,
    // then those of SFI 2, whose P2 is 2 * 8 + 4 = 14.
    EXPECT_EQ(received(0xB2), (std::vector<ByteBuffer>{read_sfi1_record1, read_sfi1_record2, hex("00B2011400"),
                                                        hex("00B2021400")}));
}

TEST_F(EmvCardTest, ALaterRecordsCertificateReplacesAnEarlierOne)
{
    auto profile = standardProfile();
    // Five bytes that differ from the real certificate, so the result tells which of the two was
    // kept.
    profile.earlierIssuerCertificate = hex("0102030405");
    insert(profile);
    EXPECT_EQ(open().issuerPublicKeyCertificate(hex("A0000000043060")).data, chain().issuerCertificate);
}

TEST_F(EmvCardTest, CertificateOfAnAidTheCardDoesNotSelect)
{
    insert(standardProfile());
    auto card = open();
    EXPECT_EQ(messageOf<emv::EmvException>([&] { card.iccPublicKeyCertificate(hex("A0000000031010")); }),
              "AID not found on the card");
    // The failed SELECT ends the operation before GET PROCESSING OPTIONS is sent.
    EXPECT_TRUE(received(0xA8).empty());
}

}  // namespace
