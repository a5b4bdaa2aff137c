// Reading the virtual eID card's files through the card mapping, on a real pcscd.
#include "beid/BeidException.hpp"
#include "beid/datamodel/RnData.hpp"
#include "beid/smartcard/BelgiumEidCardAtr.hpp"
#include "beid/tlv/TlvException.hpp"
#include "framework/ExceptionDescription.hpp"
#include "mapping/EidCardRig.hpp"
#include "readerapi/core/CardReaderException.hpp"
#include "support/ExceptionMessage.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

namespace {

using namespace orv::test;
using beid::smartcard::EidFile;
using framework::memory::ByteBuffer;

// A named array, because a string literal cannot be a template argument of the fixture.
constexpr char virtualPcd[] = "Virtual PCD";

std::string hex4(std::uint16_t value)
{
    // Four digits and the terminating NUL.
    char text[5];
    std::snprintf(text, sizeof text, "%04X", value);
    return text;
}

// Builds the SELECT command for a two-byte file identifier, whose length is the last 02 of the
// prefix: 0x4031 gives 00A4020C024031. The same form serves for the master file, the DFs and the
// EFs.
std::string select(std::uint16_t id)
{
    return "00A4020C02" + hex4(id);
}

// The READ BINARY commands of a file of n bytes: one per 255 bytes and one more, where a
// card answering 6Cxx to the short last one gets it again with Le xx.
std::vector<std::string> reads(std::size_t n, bool sixC = true)
{
    // For 300 bytes this gives a read at 0 and one at 255, where 45 bytes are left, then the
    // repeat at 255 with Le 2D. For 510 bytes the third read, at 510, finds nothing left and has
    // no repeat. The loop ends as soon as less than a full chunk is left, so the offset does not
    // pass n and the subtraction cannot wrap.
    std::vector<std::string> commands;
    for (std::size_t offset = 0;; offset += 255) {
        commands.push_back("00B0" + hex4(static_cast<std::uint16_t>(offset)) + "FF");
        const std::size_t left = n - offset;
        if (left < 255) {
            if (sixC && left > 0) {
                char le[3];
                std::snprintf(le, sizeof le, "%02X", static_cast<unsigned>(left));
                commands.push_back("00B0" + hex4(static_cast<std::uint16_t>(offset)) + le);
            }
            return commands;
        }
    }
}

void append(std::vector<std::string>& to, const std::vector<std::string>& more)
{
    to.insert(to.end(), more.begin(), more.end());
}

std::vector<std::string> selectDf(std::uint16_t df)
{
    // A DF is reached through the master file, so each change of DF costs two commands.
    return {select(0x3F00), select(df)};
}

ByteBuffer der(const openssl::Certificate& certificate)
{
    // Turns a parsed certificate back into DER, so it can be compared byte for byte with the file
    // it was read from.
    return openssl::Certificate::serialize(certificate, openssl::Der{});
}

// The tests set up what the virtual card answers through `model`, then compare journal(), the
// commands the card received as hex text, with the list they expect.
class EidCardReadTest : public EidCardRig<virtualPcd> {};

// The files are read grouped by DF, first those under DF01 and then those under DF00, so the
// expected journal has just two DF selections. Comparing the whole journal also shows that no
// extra command was sent.
TEST_F(EidCardReadTest, ReadsEveryFileSelectingEachDfOncePerChangeAndEachEfOnce)
{
    insert();
    const EidCardFiles& files = EidCardFiles::get();
    auto eid = open();
    const beid::datamodel::RnData identity = eid.readRnData();
    EXPECT_EQ(identity.getRawData(), files.file(0x4031));
    EXPECT_EQ(identity.getName(), "Dupont-Lef\xC3\xA8vre");
    // A value this long does not fit one length byte and spreads over more than one read, so both
    // the record parser and the chunked reading are exercised.
    EXPECT_GT(identity.getFirstNames().size(), 255u);
    EXPECT_EQ(identity.getPhotoHash().size(), 32u);
    EXPECT_EQ(eid.readRnDataSignature(), files.file(0x4032));
    EXPECT_EQ(eid.readAddressData().getStreetAndNumber(), "Rue de l'\xC3\x89tuve 12");
    EXPECT_EQ(eid.readAddressDataSignature(), files.file(0x4034));
    EXPECT_EQ(eid.readPhoto(), files.file(0x4035));
    EXPECT_EQ(der(eid.readRrnCertificate()), files.file(0x503C));
    EXPECT_EQ(der(eid.readRootCertificate()), files.file(0x503B));
    EXPECT_EQ(der(eid.readCitizenCertificate()), files.file(0x503A));
    EXPECT_EQ(der(eid.readAuthenticationCertificate()), files.file(0x5038));
    EXPECT_EQ(der(eid.readNonRepudiationCertificate()), files.file(0x5039));

    // The expected order follows the calls above: the DF once, then for each file its SELECT and
    // its reads.
    std::vector<std::string> expected = selectDf(0xDF01);
    for (std::uint16_t ef : {0x4031, 0x4032, 0x4033, 0x4034, 0x4035}) {
        expected.push_back(select(ef));
        append(expected, reads(files.file(ef).size()));
    }
    append(expected, selectDf(0xDF00));
    for (std::uint16_t ef : {0x503C, 0x503B, 0x503A, 0x5038, 0x5039}) {
        expected.push_back(select(ef));
        append(expected, reads(files.file(ef).size()));
    }
    EXPECT_EQ(journal(), expected);

    // The second read of every file comes from the card object's cache.
    eid.readRnData();
    // One file from each DF and the identity data are asked for again; the journal must not grow
    // by a single command.
    eid.readPhoto();
    eid.readNonRepudiationCertificate();
    EXPECT_EQ(journal().size(), expected.size());
}

TEST_F(EidCardReadTest, ShortLastChunksAnsweredWithFewerBytesNeedNoRepeat)
{
    // The card now answers the last read with the bytes it has instead of 6Cxx, so the expected
    // list is built without the repeat.
    model->answerShortReadsWithFewerBytes(true);
    insert();
    EXPECT_EQ(open().readPhoto(), EidCardFiles::get().file(0x4035));
    std::vector<std::string> expected = selectDf(0xDF01);
    expected.push_back(select(0x4035));
    append(expected, reads(EidCardFiles::get().file(0x4035).size(), false));
    EXPECT_EQ(journal(), expected);
}

TEST_F(EidCardReadTest, EveryFileTakesOneReadPer255BytesAndOneMore)
{
    model->answerShortReadsWithFewerBytes(true);
    insert();
    auto eid = open();
    const std::pair<std::uint16_t, std::function<void()>> files[] = {
        {0x4031, [&] { eid.readRnData(); }},
        {0x4032, [&] { eid.readRnDataSignature(); }},
        {0x4033, [&] { eid.readAddressData(); }},
        {0x4034, [&] { eid.readAddressDataSignature(); }},
        {0x4035, [&] { eid.readPhoto(); }},
        {0x503C, [&] { eid.readRrnCertificate(); }},
        {0x503B, [&] { eid.readRootCertificate(); }},
        {0x503A, [&] { eid.readCitizenCertificate(); }},
        {0x5038, [&] { eid.readAuthenticationCertificate(); }},
        {0x5039, [&] { eid.readNonRepudiationCertificate(); }},
    };
    for (const auto& file : files) {
        // Cleared for each file, so that only its own reads are counted; the SELECT commands in
        // the journal are passed over by the prefix test.
        card.clearReceived();
        file.second();
        std::size_t readsSent = 0;
        for (const auto& command : journal()) {
            // rfind at position 0 tests whether the command starts with 00B0, the READ BINARY
            // prefix.
            readsSent += command.rfind("00B0", 0) == 0 ? 1 : 0;
        }
        // The division rounds down and the extra read finds the end: 300 bytes take 300 / 255 + 1
        // = 2 reads, and 510 bytes take 3, the last one empty.
        EXPECT_EQ(readsSent, EidCardFiles::get().file(file.first).size() / 255 + 1) << hex4(file.first);
    }
}

// Reads under DF01, then DF00, then DF01 again. Only the current DF counts as selected, so the
// return to DF01 sends both of its SELECT commands once more.
TEST_F(EidCardReadTest, GoingBetweenDfsSelectsTheMasterFileAgain)
{
    insert();
    auto eid = open();
    eid.readRnData();
    eid.readRrnCertificate();
    eid.readRnDataSignature();
    const EidCardFiles& files = EidCardFiles::get();
    std::vector<std::string> expected = selectDf(0xDF01);
    expected.push_back(select(0x4031));
    append(expected, reads(files.file(0x4031).size()));
    append(expected, selectDf(0xDF00));
    expected.push_back(select(0x503C));
    append(expected, reads(files.file(0x503C).size()));
    append(expected, selectDf(0xDF01));
    expected.push_back(select(0x4032));
    append(expected, reads(files.file(0x4032).size()));
    EXPECT_EQ(journal(), expected);
}

TEST_F(EidCardReadTest, FileLengthsAroundTheChunkSize)
{
    struct Case {
        std::size_t length;
        std::vector<std::string> reads;
    };
    // Offsets and lengths are in hex: 300 bytes leave 2D = 45 after the first chunk, and 510 bytes
    // end exactly at offset 01FE. When the length is a multiple of 255, zero included, the last
    // read returns nothing and no repeat follows.
    const Case cases[] = {
        {300, {"00B00000FF", "00B000FFFF", "00B000FF2D"}},
        {510, {"00B00000FF", "00B000FFFF", "00B001FEFF"}},
        {255, {"00B00000FF", "00B000FFFF"}},
        {0, {"00B00000FF"}},
    };
    insert();
    for (const auto& c : cases) {
        ByteBuffer content;
        for (std::size_t i = 0; i < c.length; ++i) {
            // The pattern repeats after 256 bytes, not after 255, so neighbouring chunks differ:
            // the second one starts with 255 * 7 mod 256 = 249 where the first starts with 0. A
            // chunk read twice or put in the wrong place would show.
            content.append(static_cast<std::uint8_t>(i * 7));
        }
        model->setFile(0x4035, content);
        card.clearReceived();
        // Every round opens a new card object, since the cache of the previous one would return
        // the old content and send no commands.
        EXPECT_EQ(open().readPhoto(), content) << c.length;
        std::vector<std::string> expected = selectDf(0xDF01);
        expected.push_back(select(0x4035));
        append(expected, c.reads);
        EXPECT_EQ(journal(), expected) << c.length;
    }
}

TEST_F(EidCardReadTest, AnAbsentFileFailsItsSelectWithTheStatusWordTag)
{
    // Only the last certificate is taken away, so the DF can still be selected and the failure
    // belongs to the file's own SELECT.
    model->removeFile(0x5039);
    insert();
    auto eid = open();
    try {
        eid.readNonRepudiationCertificate();
        FAIL() << "read an absent file";
    } catch (const beid::BeidCardException& e) {
        EXPECT_STREQ(e.what(), "Failed to select the file on the Belgium eID card.");
        const std::string description = framework::describeException(e);
        // 27266 is the status word 6A82 in decimal, with which a card reports that a file was not
        // found. The description must also hold the command that was refused.
        EXPECT_NE(description.find("[framework::card::card_apdu_sw_]: 27266"), std::string::npos) << description;
        EXPECT_NE(description.find("[framework::card::card_apdu_tx_]: 00A4020C025039"), std::string::npos);
    }
    // The card object goes on with the other files.
    EXPECT_EQ(der(eid.readAuthenticationCertificate()), EidCardFiles::get().file(0x5038));
}

TEST_F(EidCardReadTest, AFileReadEmptyIsSelectedAgainAfterAnotherDf)
{
    // The file is empty at first and gets its content later, while the same card object stays
    // open.
    model->setFile(0x4031, {});
    insert();
    auto eid = open();
    // An empty file still makes a record; it is the getter that raises, for want of a card number.
    EXPECT_THROW(eid.readRnData().getCardNumber(), beid::BeidException);
    eid.readRrnCertificate();
    model->setFile(0x4031, EidCardFiles::get().file(0x4031));
    card.clearReceived();
    // The real card number shows that the earlier empty result was not served from the cache.
    EXPECT_EQ(eid.readRnData().getCardNumber(), "592123456789");
    const auto commands = journal();
    // An ASSERT, because the iterators below would run past the end of a shorter list.
    ASSERT_GE(commands.size(), 3u);
    // The DF selected again has no EF selected: the file's SELECT is sent again.
    EXPECT_EQ(std::vector<std::string>(commands.begin(), commands.begin() + 3),
              (std::vector<std::string>{select(0x3F00), select(0xDF01), select(0x4031)}));
}

TEST_F(EidCardReadTest, BrokenRecordsRaiseTheirDataErrors)
{
    insert();
    // The two files fail at different points. A file of zeros still reads as a record, and only
    // asking for the card number raises. The address announces 16 bytes (hex 10) but has three, so
    // reading it raises at once.
    model->zeroFillFile(0x4031);
    model->setFile(0x4033, ByteBuffer::fromHexString("0110414243"));
    auto eid = open();
    const auto zeros = eid.readRnData();
    EXPECT_EQ(orv::test::messageOf<beid::BeidException>([&] { zeros.getCardNumber(); }), "Card number not available.");
    EXPECT_EQ(orv::test::messageOf<beid::BeidException>([&] { eid.readAddressData(); }),
              "Invalid TLV structure length.");
}

TEST_F(EidCardReadTest, ACardThatNeverEndsItsFileIsStopped)
{
    // No short chunk ever comes to mark the end, so the reading has to stop at the highest offset
    // the command can carry.
    model->answerEndlessChunks();
    insert();
    auto eid = open();
    EXPECT_EQ(orv::test::messageOf<beid::BeidCardException>([&] { eid.readPhoto(); }),
              "Reading file data from the current file on the Belgium eID card failed.");
    // Offset 7F80 is 128 * 255 = 32640, so with offset 0 counted as well, 129 reads are expected
    // before the failure.
    std::size_t readsSent = 0;
    for (const auto& command : journal()) {
        readsSent += command.rfind("00B0", 0) == 0 ? 1 : 0;
    }
    // Offsets 0 to 7F80 in 255-byte steps; the next would pass 7FFF.
    EXPECT_EQ(readsSent, beid::smartcard::max_read_binary_offset / 255 + 1);
}

TEST_F(EidCardReadTest, TheCardIsRecognisedByItsAtrAlone)
{
    // The third row is the second with one byte more and must be refused: the whole ATR has to
    // match, not just its beginning.
    const std::pair<const char*, bool> cases[] = {
        {"3B989440FFA503010101AD1310", true},
        {"3B9813400AA503010101AD1311", true},
        {"3B9813400AA503010101AD131100", false},
        {"3B8F8001804F0CA000000306030001000000006A", false},
    };
    for (const auto& c : cases) {
        // Set before the card goes in, because a card gives its ATR when it is powered up.
        model->setAtr(ByteBuffer::fromHexString(c.first));
        insert();
        auto channel = poll();
        EXPECT_EQ(beid::smartcard::isBelgiumEidCard(channel), c.second) << c.first;
        // Taken out again so that the next round's insert presents the new ATR.
        rig().remove(card, reader());
    }
}

TEST_F(EidCardReadTest, ACardRemovedInTheMiddleOfAFileKeepsTheReadersError)
{
    insert();
    auto eid = open();
    // SELECT 3F00, SELECT DF01, SELECT 4035, two READ BINARY; the card leaves at the third.
    this->card.clearReceived();
    // Five commands are answered and the sixth is the third read, at offset 510; the photo must
    // therefore be at least 510 bytes long to get that far.
    model->leaveAtCommand(6);
    // The reader library's error comes through as it is, not as a refused card command.
    EXPECT_THROW(eid.readPhoto(), readerapi::CardReaderException);
    // The command at which the card left is in the journal as well, and no retry comes after it.
    EXPECT_EQ(journal().size(), 6u);
    EXPECT_TRUE(rig().waitForCard(reader().name, false));
}

}  // namespace
