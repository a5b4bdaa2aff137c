// The command level over a scripted card channel: the ATR test, the card transaction's one
// end, and PIN entry on a reader's PIN pad.
#include "emv/EmvException.hpp"
#include "emv/smartcard/EmvSmartCard.hpp"
#include "smartcard/ScriptedCardChannel.hpp"
#include "support/ExceptionMessage.hpp"
#include "support/HexBytes.hpp"
#include "support/LogRecorder.hpp"

#include <gtest/gtest.h>

namespace {

using namespace orv::test;
using emv::smartcard::EmvSmartCard;
using framework::memory::ByteBuffer;

// The script is shared with the channel made from it, so a test can read its counters after the
// card object has taken the channel and even after it is destroyed.
std::shared_ptr<ChannelScript> script(ByteBuffer atr = hex("3B6800000073C84012009000"))
{
    auto made = std::make_shared<ChannelScript>();
    made->atr = std::move(atr);
    return made;
}

TEST(EmvSmartCardChannelTest, AnEmvAtrBeginsWith3BOr3F)
{
    // Only the first byte counts, so 3B alone is enough. The empty ATR must give false without a
    // read of its first byte.
    const struct {
        ByteBuffer atr;
        bool emv;
    } cases[] = {{hex("3B68"), true}, {hex("3F65"), true}, {hex("3C68"), false}, {hex("3B"), true}, {{}, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.atr.toHexString());
        auto channel = ScriptedCardChannel::make(script(c.atr));
        EXPECT_EQ(EmvSmartCard::isEmvCard(channel), c.emv);
    }
}

TEST(EmvSmartCardChannelTest, TheTransactionEndsOnceWhenTheLastCopyGoes)
{
    auto channel = script();
    {
        // The card is on the heap so that the original can go before its copy does. Building it
        // begins the transaction, and copying it must not begin a second one.
        auto card = std::make_unique<EmvSmartCard>(ScriptedCardChannel::make(channel));
        EXPECT_EQ(channel->transactionsBegun, 1);
        const EmvSmartCard copy = *card;
        card.reset();
        // The copy still holds the transaction here; an end at this point would leave it working
        // without one.
        EXPECT_EQ(channel->transactionsEnded, 0);
    }
    EXPECT_EQ(channel->transactionsEnded, 1);
}

TEST(EmvSmartCardChannelTest, AFailureToEndTheTransactionIsLoggedAsAWarningOnly)
{
    auto channel = script();
    channel->endTransactionFails = true;
    LogRecorder log;
    // The temporary is destroyed inside the macro's statement, so the failing end of the
    // transaction happens in a destructor. An exception leaving it would end the program, hence
    // the warning in the log instead.
    EXPECT_NO_THROW(EmvSmartCard{ScriptedCardChannel::make(channel)});
    EXPECT_EQ(channel->transactionsEnded, 1);
    EXPECT_TRUE(log.contains(framework::logging::warning, "the card was removed"));
}

TEST(EmvSmartCardChannelTest, PinPadVerificationSendsTheVerifyStructureAndJudgesTheReader)
{
    // The last 13 bytes are the VERIFY command: 5 of header and length and 8 of PIN block, with no
    // digits filled in. Their count stands before them as 0D000000, low byte first, and 19 + 13
    // gives the 32 checked below.
    const ByteBuffer structure = hex("1E1E 89 47 04 0804 02 01 0904 00 000000 0D000000 0020008008 20FFFFFFFFFFFFFF");
    ASSERT_EQ(structure.size(), 32u);
    const struct {
        ByteBuffer answer;
        const char* message;
    } cases[] = {
        {hex("9000"), "no error"},
        {hex("63C2"), "Invalid PIN, 2 tries remaining"},
        {hex("63C1"), "Invalid PIN, 1 try remaining"},
        {hex("63C0"), "Invalid PIN"},
        {hex("6983"), "PIN blocked"},
        {hex("6400"), "Verifing the pin code of the EMV card timed out."},
        {hex("6401"), "Verifing the pin code of the EMV card was cancelled."},
        {hex("6B80"), "Verifying the pin code of the EMV card failed."},
    };
    auto channel = script();
    // The VERIFY feature is listed second on purpose: it has to be found by its kind and not by
    // its place.
    channel->features = {{readerapi::ccid::MODIFY_PIN_DIRECT, 0x42000D49}, {readerapi::ccid::VERIFY_PIN_DIRECT, 0x42000D48}};
    ByteBuffer next;
    // The lambda holds next by reference, so setting next before a call changes the reader's
    // answer without a new channel.
    channel->control = [&](const ByteBuffer&) { return next; };
    EmvSmartCard card(ScriptedCardChannel::make(channel));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        next = c.answer;
        EXPECT_EQ(messageOf<emv::EmvException>([&] { card.verifyPinOnReader(); }), c.message);
    }
    // One control per case, all with equal bytes, shows that no answer leads to a second try,
    // which could cost the cardholder a PIN attempt.
    EXPECT_EQ(channel->controls, std::vector<ByteBuffer>(std::size(cases), structure));
    next = hex("6401");
    // Cancelling and timing out have exception types of their own, so a caller need not compare
    // messages.
    EXPECT_THROW(card.verifyPinOnReader(), emv::EmvCancelledException);
    next = hex("6400");
    EXPECT_THROW(card.verifyPinOnReader(), emv::EmvTimeoutException);
}

TEST(EmvSmartCardChannelTest, ReaderWithoutVerifyPinDirectHasNoPinPad)
{
    auto channel = script();
    // The script has no control function, so the refusal must come from the feature list before
    // anything is sent.
    channel->features = {{readerapi::ccid::MODIFY_PIN_DIRECT, 0x42000D49}};
    EmvSmartCard card(ScriptedCardChannel::make(channel));
    EXPECT_EQ(messageOf<emv::EmvVerifyPinNotSupportedException>([&] { card.verifyPinOnReader(); }),
              "Verifying the pin code on the reader is not supported.");
    EXPECT_TRUE(channel->controls.empty());
}

}  // namespace
