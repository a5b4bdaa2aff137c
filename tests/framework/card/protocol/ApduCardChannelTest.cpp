// The APDU channel against a real pcscd with a scripted virtual card.
#include "framework/card/CardException.hpp"
#include "framework/card/protocol/ApduCardChannel.hpp"
#include "readerapi/core/CardReaderException.hpp"
#include "readerapi/core/CardReaderFactory.hpp"
#include "readerapi/pcsc/PCSCReaderProvider.hpp"
#include "support/LogRecorder.hpp"
#include "support/PcscRigSuite.hpp"

namespace {

using namespace std::chrono_literals;
using namespace orv::test;
using framework::card::protocol::Apdu;
using framework::card::protocol::ApduCardChannel;
using framework::card::protocol::ApduResponse;
using framework::memory::ByteBuffer;

// Passed to PcscRigSuite as a template argument by address, so it has to be an object with static
// storage; a string literal is not allowed there.
constexpr char virtualPcd[] = "Virtual PCD";

// The bytes wrap after FF, so counting(600) runs 00 to FF twice and then 00 to 57. A piece that
// starts where the last one stopped, such as counting(4, 8) after counting(8), joins up to
// counting(12).
ByteBuffer counting(std::size_t count, std::uint8_t first = 0)
{
    ByteBuffer data;
    for (std::size_t i = 0; i < count; ++i) {
        data.append(static_cast<std::uint8_t>(first + i));
    }
    return data;
}

// Appends the status word high byte first, as a card sends it: 0x6104 becomes 61 04. The buffer is
// taken by value, so the caller's own stays as it was.
ByteBuffer withStatus(ByteBuffer data, std::uint16_t status)
{
    return data.append(static_cast<std::uint8_t>(status >> 8)).append(static_cast<std::uint8_t>(status & 0xFF));
}

ByteBuffer hex(const char* text)
{
    return ByteBuffer::fromHexString(text);
}

// Each test scripts the answers on card.model first, then calls open(), then transmits. What the
// card saw is read back through received(), and what was logged through log.
class ApduCardChannelTest : public PcscRigSuite<virtualPcd> {
protected:
    static void SetUpTestSuite()
    {
        PcscRigSuite::SetUpTestSuite();
        // The provider must be registered before open() asks the factory for a reader. Once for
        // the whole suite is enough.
        readerapi::pcsc::registerPCSCReaderProvider();
    }

    // The card goes in before the reader is polled, because a poll of 0 ms leaves no time for one
    // to turn up later.
    ApduCardChannel open()
    {
        rig().insert(card.virtualCard, reader());
        return ApduCardChannel(readerapi::CardReaderFactory::createCardReader(reader().name).poll(0ms));
    }

    std::vector<ByteBuffer> received() const { return card.virtualCard.receivedApdus(); }

    // The ATR the virtual card reports; the first test expects getATR() to give back these same
    // bytes.
    Card card{hex("3B9813400AA503010101AD1311")};
    LogRecorder log;
};

TEST_F(ApduCardChannelTest, SendsCommandsOfAllFourCases)
{
    // Each answer() pairs one exact command with its reply, so a command encoded differently would
    // not get the scripted bytes.
    card.model->answer(hex("00A40400"), hex("9000"))
        .answer(hex("00B0000004"), hex("010203049000"))
        .answer(hex("00A4020C023F00"), hex("9000"))
        .answer(hex("0088000004AABBCCDD00"), hex("1122334455669000"));
    auto channel = open();

    EXPECT_EQ(channel.transmit(Apdu<0>(0x00, 0xA4, 0x04, 0x00)).getStatusWord(), 0x9000);
    const auto read = channel.transmit(Apdu<1>(0x00, 0xB0, 0x00, 0x00, 0x04));
    EXPECT_EQ(read.getData().toByteBuffer(), hex("01020304"));
    EXPECT_EQ(channel.transmit(Apdu<2>(0x00, 0xA4, 0x02, 0x0C, {0x3F, 0x00})).getBytes(), hex("9000"));
    // Data and an expected length together: the header 00 88 00 00, Lc 04, the four data bytes,
    // then Le 00. The reply's last two bytes are the status word and are not part of getData().
    const auto internal = channel.transmit(Apdu<3>(0x00, 0x88, 0x00, 0x00, hex("AABBCCDD"), 0x00));
    EXPECT_EQ(internal.getData().toByteBuffer(), hex("112233445566"));
    EXPECT_EQ(received(),
              (std::vector<ByteBuffer>{hex("00A40400"), hex("00B0000004"), hex("00A4020C023F00"), hex("0088000004AABBCCDD00")}));
    EXPECT_EQ(channel.getATR(), hex("3B9813400AA503010101AD1311"));
}

TEST_F(ApduCardChannelTest, JoinsA61xxAnswerWithGetResponseAndTracesTheFirstExchangeOnly)
{
    // 61 10 says that 16 bytes are waiting, so the channel must ask for exactly 10 hex with GET
    // RESPONSE. It does so with class byte 00 although the command itself had 80.
    card.model->answer(hex("80CA9F7F00"), hex("6110")).answer(hex("00C0000010"), withStatus(counting(16), 0x9000));
    auto channel = open();
    const auto response = channel.transmit(Apdu<1>(0x80, 0xCA, 0x9F, 0x7F, 0x00));
    // The interim 61 10 is dropped: the caller sees the fetched data and the final status word as
    // if the card had answered at once.
    EXPECT_EQ(response.getBytes(), withStatus(counting(16), 0x9000));
    EXPECT_EQ(received(), (std::vector<ByteBuffer>{hex("80CA9F7F00"), hex("00C0000010")}));
    // One line in each direction although two commands went out: GET RESPONSE and the data it
    // brought stay out of the trace.
    EXPECT_EQ(log.linesStartingWith(">> "), std::vector<std::string>{">> 80CA9F7F00"});
    EXPECT_EQ(log.linesStartingWith("<< "), std::vector<std::string>{"<< 6110"});
    EXPECT_TRUE(log.contains(framework::logging::debug, ">> 80CA9F7F00"));
}

TEST_F(ApduCardChannelTest, FollowsAChainToItsLastStatusWord)
{
    // Each 61xx sets the length of the next request: 6108 asks for 8 bytes, whose status 6104 asks
    // for 4 more. The chain ends at 6283, which is neither 61xx nor 9000 and must reach the caller
    // unchanged.
    card.model->answer(hex("00B2010C00"), hex("6108"))
        .answer(hex("00C0000008"), withStatus(counting(8), 0x6104))
        .answer(hex("00C0000004"), withStatus(counting(4, 8), 0x6283));
    auto channel = open();
    EXPECT_EQ(channel.transmit(Apdu<1>(0x00, 0xB2, 0x01, 0x0C, 0x00)).getBytes(), withStatus(counting(12), 0x6283));
    EXPECT_EQ(received().size(), 3u);

    // A long answer in pieces of 256 bytes (61 00) and a last piece.
    card.virtualCard.clearReceived();
    card.model->answerChained(hex("00CA010000"), counting(600));
    EXPECT_EQ(channel.transmit(Apdu<1>(0x00, 0xCA, 0x01, 0x00, 0x00)).getBytes(), withStatus(counting(600), 0x9000));
    // The 600 bytes come as 256 + 256 + 88. A length of 256 does not fit one byte and is written
    // 00, and 88 is 58 hex, hence two requests with 00 and a last one with 58.
    EXPECT_EQ(received(), (std::vector<ByteBuffer>{hex("00CA010000"), hex("00C0000000"), hex("00C0000000"),
                                                   hex("00C0000058")}));
}

TEST_F(ApduCardChannelTest, LeavesOtherStatusWordsToTheCaller)
{
    card.model->answer(hex("00B0000000"), hex("6C20"));
    auto channel = open();
    // 6C20 names the right length, yet the channel does not repeat the command with Le 20. The
    // card sees a single command and the caller decides what to do.
    EXPECT_EQ(channel.transmit(Apdu<1>(0x00, 0xB0, 0x00, 0x00, 0x00)).getStatusWord(), 0x6C20);
    EXPECT_EQ(received().size(), 1u);
}

TEST_F(ApduCardChannelTest, StopsACardThatNeverEndsItsChain)
{
    // Every GET RESPONSE brings one byte and another 61 01, so only the channel's own limit can
    // end the loop.
    card.model->answer(hex("00CA000000"), hex("6101")).answer(hex("00C0000001"), hex("AA6101"));
    auto channel = open();
    try {
        channel.transmit(Apdu<1>(0x00, 0xCA, 0x00, 0x00, 0x00));
        FAIL() << "an endless chain ended";
    } catch (const framework::card::CardException& e) {
        EXPECT_STREQ(e.what(), "The card did not end its GET RESPONSE chain.");
        // The tags hold, in this order, the command that began the chain, the data of one answer
        // without its status word, and the status word in decimal: 0x6101 is "24833".
        EXPECT_EQ(e.tags()[0].second, "00CA000000");
        EXPECT_EQ(e.tags()[1].second, "AA");
        EXPECT_EQ(e.tags()[2].second, std::to_string(0x6101));
    }
    // The first command is not counted as a round, hence the 1 added to the limit.
    EXPECT_EQ(received().size(), 1 + framework::card::protocol::max_get_response_rounds);
}

TEST_F(ApduCardChannelTest, KeepsPinsOutOfTheTrace)
{
    card.model->answer(hex("0020000108241234FFFFFFFFFF"), hex("63C2"))
        .answer(hex("002400011024123456FFFFFFFF2665432FFFFFFFFF"), hex("9000"))
        .answer(hex("0020000100"), hex("63C3"));
    auto channel = open();
    EXPECT_EQ(channel.transmit(Apdu<2>(0x00, 0x20, 0x00, 0x01, hex("241234FFFFFFFFFF"))).getStatusWord(), 0x63C2);
    channel.transmit(Apdu<2>(0x00, 0x24, 0x00, 0x01, hex("24123456FFFFFFFF2665432FFFFFFFFF")));
    channel.transmit(Apdu<1>(0x00, 0x20, 0x00, 0x01, 0x00));
    // Header and Lc stay readable, and everything behind them becomes three stars whatever its
    // length: 8 bytes behind Lc 08 and 16 behind Lc 10 look alike. The last command has nothing
    // behind its fifth byte, so it is shown whole.
    EXPECT_EQ(log.linesStartingWith(">> "),
              (std::vector<std::string>{">> 0020000108***", ">> 0024000110***", ">> 0020000100"}));
}

TEST_F(ApduCardChannelTest, AChannelErrorReachesTheCaller)
{
    // The card answers 61 00 first and leaves on the GET RESPONSE that follows, so the failure
    // falls in the middle of a chain. The caller must get the exception, not the half-finished
    // answer.
    card.model->answer(hex("00B0000000"), hex("6100")).leaveOn(hex("00C0000000"));
    auto channel = open();
    // vpcd answers the command the card left on with no bytes: an error, not a status 0000.
    try {
        channel.transmit(Apdu<1>(0x00, 0xB0, 0x00, 0x00, 0x00));
        FAIL() << "an empty answer ended the chain";
    } catch (const readerapi::CardNotPresentException& e) {
        EXPECT_STREQ(e.what(), "The card gave no answer to the command.");
    }
    // The second transmit has to meet a reader already known to be empty, so the test first waits
    // until the card is reported gone.
    ASSERT_TRUE(rig().waitForCard(reader().name, false));
    EXPECT_THROW(channel.transmit(Apdu<1>(0x00, 0xB0, 0x00, 0x00, 0x00)), readerapi::CardNotPresentException);
}

}  // namespace
