// The command level over a real pcscd with a scripted card: the bytes each command sends, the
// exception each status word gives and the tags it carries, and the card transaction's end.
#include "emv/EmvException.hpp"
#include "emv/smartcard/EmvSmartCard.hpp"
#include "framework/card/CardException.hpp"
#include "readerapi/core/CardReaderFactory.hpp"
#include "readerapi/pcsc/PCSCReaderProvider.hpp"
#include "support/HexBytes.hpp"
#include "support/LogRecorder.hpp"
#include "support/PcscRigSuite.hpp"

#include <functional>

namespace {

using namespace orv::test;
using namespace std::chrono_literals;
using emv::smartcard::EmvSmartCard;
using framework::memory::ByteBuffer;

// A named array is needed because a string literal cannot be a template argument.
constexpr char virtualPcd[] = "Virtual PCD";
const ByteBuffer emv_atr = hex("3B6800000073C84012009000");
// The low half of 24 is the digit count, 4, and the digits are padded with F.
const ByteBuffer verify_1234 = hex("0020008008 24 1234FFFFFFFF FF");

class EmvSmartCardCommandTest : public PcscRigSuite<virtualPcd> {
protected:
    // This hides the base class's function of the same name, so the base has to be called by hand,
    // and first. The provider is then registered once for the suite and not for each test.
    static void SetUpTestSuite()
    {
        PcscRigSuite::SetUpTestSuite();
        readerapi::pcsc::registerPCSCReaderProvider();
    }

    void TearDown() override
    {
        // A test may have removed the card itself or never inserted it, so the state is asked
        // first.
        if (card.virtualCard.isInserted()) {
            rig().remove(card.virtualCard, reader());
        }
    }

    readerapi::CardChannel channel()
    {
        // The poll gets no time to wait, so the card has to be in the reader before it.
        rig().insert(card.virtualCard, reader());
        return readerapi::CardReaderFactory::createCardReader(reader().name).poll(0ms);
    }

    EmvSmartCard open() { return EmvSmartCard(channel()); }

    std::vector<ByteBuffer> received() const { return card.virtualCard.receivedApdus(); }

    // The test framework builds a new fixture for each test, so answers scripted in one test do
    // not reach the next.
    Card card{emv_atr};
};

// The tags of an exception by their names' last part.
std::map<std::string, std::string> tagsOf(const framework::runtime_exception& e)
{
    // Cuts framework::throw_location_ to throw_location_, for example, so the expected tags need
    // no namespaces. The location is then dropped, because it changes with each edit of the
    // source. Two names with the same last part would share one entry, the later one winning.
    std::map<std::string, std::string> tags;
    for (const auto& [name, text] : e.tags()) {
        const auto colon = name.rfind(':');
        tags[colon == std::string::npos ? name : name.substr(colon + 1)] = text;
    }
    tags.erase("throw_location_");
    return tags;
}

// Returns the message and the tags together so that one comparison covers both. An exception of
// another type than E passes through and fails the test; no exception gives a text that matches
// none of the expected messages.
template <class E>
std::pair<std::string, std::map<std::string, std::string>> failure(const std::function<void()>& action)
{
    try {
        action();
    } catch (const E& e) {
        return {e.what(), tagsOf(e)};
    }
    return {"no error", {}};
}

using Tags = std::map<std::string, std::string>;

TEST_F(EmvSmartCardCommandTest, CommandsSendTheirBytesAndReturnTheAnswerData)
{
    // The last two bytes of each scripted answer are the status word, which the returned data no
    // longer has.
    card.model->answer(hex("00A4040007A0000000041010"), hex("6F00 9000"))
        .answer(hex("80A80000028300"), hex("7700 9000"))
        .answer(hex("00B2011400"), hex("7000 9000"))
        .answer(hex("80CA9F1700"), hex("9F170103 9000"));
    auto smartCard = open();
    EXPECT_EQ(smartCard.selectApplication(hex("A0000000041010")), hex("6F00"));
    EXPECT_EQ(smartCard.getProcessingOptions(hex("8300")), hex("7700"));
    // Record 1 of file 2 becomes 00B2 01 14: the file number is shifted left by three and 4 is
    // added, so 2 gives 14 hex.
    EXPECT_EQ(smartCard.readRecord(2, 1), hex("7000"));
    // The argument is the second byte of a 9F tag. The answer 9F170103 is a whole object, of which
    // only the value 03 comes back.
    EXPECT_EQ(smartCard.getData(0x17), hex("03"));
    EXPECT_FALSE(smartCard.isContactless());
}

TEST_F(EmvSmartCardCommandTest, WrongLengthAnswersAreAskedAgainWithTheirLe)
{
    // 6C names the length the card wants, and the same command is sent once more with it. The
    // SELECT had no length byte, so 1C (28) is added at the end; the READ RECORD ended in 00,
    // which 20 hex (32) replaces.
    card.model->answer(hex("00A4040007A0000000041010"), hex("6C1C"))
        .answer(hex("00A4040007A00000000410101C"), ByteBuffer().append(28, 0x6F).append(hex("9000")))
        .answer(hex("00B2010C00"), hex("6C20"))
        .answer(hex("00B2010C20"), ByteBuffer().append(32, 0x70).append(hex("9000")));
    auto smartCard = open();
    EXPECT_EQ(smartCard.selectApplication(hex("A0000000041010")).size(), 28u);
    EXPECT_EQ(smartCard.readRecord(1, 1).size(), 32u);
}

TEST_F(EmvSmartCardCommandTest, FailedCommandsCarryTheCommandAnswerAndStatusWord)
{
    // The status word tag is written in decimal: 6A82 is 27266, 6985 is 27013 and 6A83 is 27267.
    // The answer tag holds only the data before it, AB in the second case and nothing in the
    // first.
    card.model->answer(hex("00A4040007A0000000041010"), hex("6A82"))
        .answer(hex("80A80000028300"), hex("AB6985"))
        .answer(hex("00B2011400"), hex("5A08541333 6A83"));
    auto smartCard = open();
    EXPECT_EQ(failure<emv::EmvException>([&] { smartCard.selectApplication(hex("A0000000041010")); }),
              std::make_pair(std::string("Failed to select the file on the EMV card."),
                             Tags{{"card_apdu_tx_", "00A4040007A0000000041010"}, {"card_apdu_rx_", ""},
                                  {"card_apdu_sw_", "27266"}}));
    EXPECT_EQ(failure<emv::EmvException>([&] { smartCard.getProcessingOptions(hex("8300")); }),
              std::make_pair(std::string("Failed to get the processing options from the EMV card."),
                             Tags{{"card_apdu_tx_", "80A80000028300"}, {"card_apdu_rx_", "AB"},
                                  {"card_apdu_sw_", "27013"}}));
    // A refused record's answer may hold cardholder data: it is left out.
    EXPECT_EQ(failure<emv::EmvException>([&] { smartCard.readRecord(2, 1); }),
              std::make_pair(std::string("Read record of the EMV card on the card reader failed."),
                             Tags{{"card_apdu_tx_", "00B2011400"}, {"card_apdu_sw_", "27267"}}));
}

TEST_F(EmvSmartCardCommandTest, GetDataAnswersMustHoldTheAskedObject)
{
    // The length byte must match what follows exactly: 02 with one byte and 01 with two are both
    // refused. An answer that ends after the tag has no length byte to read and must be caught
    // before that. An object with another tag has its own message.
    const struct {
        const char* name;
        ByteBuffer answer;
        const char* message;
    } cases[] = {
        {"refused", hex("6A88"), "Failed to get the data from the EMV card."},
        {"too short", hex("9F17 9000"), "Invalid response length from the get data command from the EMV card."},
        {"another object", hex("9F360103 9000"), "Invalid response from the get data command from the EMV card."},
        {"length too long", hex("9F170203 9000"), "Invalid response length from the get data command from the EMV card."},
        {"length too short", hex("9F17010304 9000"), "Invalid response length from the get data command from the EMV card."},
    };
    // The lambda reads next on each command, so one open card serves all the cases.
    ByteBuffer next;
    card.model->answerWith(hex("80CA9F1700"), [&](const ByteBuffer&) { return std::optional<ByteBuffer>(next); });
    auto smartCard = open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        next = c.answer;
        EXPECT_EQ(failure<emv::EmvException>([&] { smartCard.getData(0x17); }).first, c.message);
    }
}

TEST_F(EmvSmartCardCommandTest, VerifyAnswersGiveTheirExceptionsWithoutThePinInTheTags)
{
    // The wrong and blocked PIN answers carry no tags at all. The other failures carry the answer
    // and the status word in decimal, such as 25600 for 6400, but not the command, because it
    // holds the PIN. 63CF gives no count of tries, just as 63C0 does.
    const struct {
        ByteBuffer answer;
        const char* message;
        Tags tags;
    } cases[] = {
        {hex("63C2"), "Invalid PIN, 2 tries remaining", {}},
        {hex("63C1"), "Invalid PIN, 1 try remaining", {}},
        {hex("63C0"), "Invalid PIN", {}},
        {hex("63CF"), "Invalid PIN", {}},
        {hex("6983"), "PIN blocked", {}},
        {hex("6400"), "Verifing the pin code of the EMV card timed out.", {{"card_apdu_rx_", ""}, {"card_apdu_sw_", "25600"}}},
        {hex("6D00"), "Verifing the pin code of the EMV card was not supported (possibly only in contact mode).",
         {{"card_apdu_rx_", ""}, {"card_apdu_sw_", "27904"}}},
        {hex("6A80"), "Verifying the pin code of the EMV card failed.", {{"card_apdu_rx_", ""}, {"card_apdu_sw_", "27264"}}},
    };
    ByteBuffer next;
    card.model->answerWith(verify_1234, [&](const ByteBuffer&) { return std::optional<ByteBuffer>(next); });
    // Recording starts before the card is opened so that the log of all the commands is caught.
    LogRecorder log;
    auto smartCard = open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        next = c.answer;
        EXPECT_EQ(failure<emv::EmvException>([&] { smartCard.verifyPin("1234"); }), std::make_pair(std::string(c.message), c.tags));
    }
    next = hex("9000");
    EXPECT_NO_THROW(smartCard.verifyPin("1234"));
    // The trace shows the command's header only.
    EXPECT_FALSE(log.linesStartingWith(">> 0020008008").empty());
    // Every entry is searched, not just the command lines, so the PIN block showing up in some
    // other message fails the test too.
    for (const auto& entry : log.entries()) {
        EXPECT_EQ(entry.text.find("1234FFFF"), std::string::npos) << entry.text;
    }
}

TEST_F(EmvSmartCardCommandTest, AtrOfEitherConventionTellsAnEmvCard)
{
    for (const auto& atr : {emv_atr, hex("3F6500002063CB6A00")}) {
        SCOPED_TRACE(atr.toHexString());
        // The ATR is set while the card is out, because channel() inserts it.
        card.model->setAtr(atr);
        auto opened = channel();
        EXPECT_TRUE(EmvSmartCard::isEmvCard(opened));
        // The next round inserts the same card again, so it has to be taken out here. After the
        // last round it is already out, and TearDown leaves it alone.
        rig().remove(card.virtualCard, reader());
    }
}

}  // namespace
