// The "pcsc" provider against a real pcscd with vpcd readers and virtual cards.
#include "pcsc/PcscProviderSuite.hpp"
#include "support/Elapsed.hpp"
#include "pcsc/PcscAssertions.hpp"
#include "readerapi/core/CardReaderException.hpp"
#include "readerapi/core/CardReaderFactory.hpp"
#include "readerapi/pcsc/WindowsPCSCApiImpl.hpp"
#include "readerapi/pcsc/basic_scard_context.hpp"
#include "readerapi/pcsc/pollForCardInsertion.hpp"
#include "support/LogRecorder.hpp"
#include "support/RawPcscConnection.hpp"

#include <atomic>
#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;
using namespace orv::test;
using framework::memory::ByteBuffer;
using readerapi::CardReaderFactory;
using Context = readerapi::pcsc::basic_scard_context<readerapi::pcsc::windowsApi::WindowsPCSCApiImpl>;
using Clock = std::chrono::steady_clock;

// A named array with static storage, because a string literal cannot be an argument for the
// suite's pointer template parameter.
constexpr char virtualPcd[] = "Virtual PCD";
const ByteBuffer contactAtr = ByteBuffer::fromHexString("3B9813400AA503010101AD1311");
const ByteBuffer selectCommand = ByteBuffer::fromHexString("00A4040C07A0000001770101");


// gtest builds a new fixture for each test, so no test inherits another's card, answers or ATR.
// The card starts outside the reader, and a test that needs it there inserts it itself.
class PcscReaderTest : public PcscProviderSuite<virtualPcd> {
protected:
    // Goes through the factory on each call, so two calls give two separate reader objects on the
    // same reader. The tests on sharing and queueing depend on that difference from copies of one
    // object.
    static readerapi::CardReader readerObject(std::size_t slot = 0)
    {
        return CardReaderFactory::createCardReader(reader(slot).name);
    }

    Card card{contactAtr};
};

TEST_F(PcscReaderTest, ListsTheReadersOfPcscd)
{
    EXPECT_EQ(CardReaderFactory::listCardReaders(), rig().readerNames());
    EXPECT_EQ(Context().listDevices(), rig().readerNames());
    // A name that pcscd does not list is refused when the reader object is created, before any
    // poll.
    EXPECT_THROW(CardReaderFactory::createCardReader("Virtual PCD 00 02"), readerapi::CardReaderNotAvailableException);
}

TEST_F(PcscReaderTest, SeesTheCardComeAndGo)
{
    // The local variable hides the fixture's reader() function, which is why the calls below have
    // to name PcscReaderTest::reader().
    auto reader = readerObject();
    // A zero timeout still looks for a card, and its absence is reported by an exception, not by
    // an empty channel.
    EXPECT_THROW(reader.poll(0ms), readerapi::CardReaderTimeoutException);

    rig().insert(card.virtualCard, PcscReaderTest::reader());
    card.model->answer(selectCommand, {0x90, 0x00});
    auto channel = reader.poll(0ms);
    EXPECT_TRUE(channel.isCardPresent());
    EXPECT_EQ(channel.getATR(), contactAtr);
    EXPECT_EQ(channel.getContactlessType(), readerapi::none);
    EXPECT_EQ(channel.sendCommand(selectCommand), (ByteBuffer{0x90, 0x00}));
    // The list holds the one command sent here, so neither poll nor the status queries above sent
    // an APDU of their own.
    EXPECT_EQ(card.virtualCard.receivedApdus(), std::vector<ByteBuffer>{selectCommand});

    rig().remove(card.virtualCard, PcscReaderTest::reader());
    // The channel stays usable as an object after the removal: the presence query answers false,
    // while a command throws.
    EXPECT_FALSE(channel.isCardPresent());
    try {
        channel.sendCommand(selectCommand);
        FAIL() << "a command reached a removed card";
    } catch (const readerapi::CardNotPresentException& e) {
        EXPECT_STREQ(e.what(), "Error while sending a command to the card.");
        EXPECT_EQ(nestedPcscCode(e), "SCARD_W_REMOVED_CARD (80100069)");
    }
}

TEST_F(PcscReaderTest, ACardLeavingDuringACommandGivesTheRemovedCardErrorNext)
{
    rig().insert(card.virtualCard, reader());
    // The card leaves while it handles this command, so the first failure comes from the missing
    // answer and only the next one from the removal itself.
    card.model->leaveOn(selectCommand);
    auto channel = readerObject().poll(0ms);
    // vpcd answers a command whose card went away with no bytes at all, not even a status word.
    try {
        channel.sendCommand(selectCommand);
        FAIL() << "an empty answer was taken";
    } catch (const readerapi::CardNotPresentException& e) {
        EXPECT_STREQ(e.what(), "The card gave no answer to the command.");
        EXPECT_EQ(nestedPcscCode(e), "SCARD_E_COMM_DATA_LOST (8010002f)");
    }
    // pcscd notices the removal in its own time. Without this wait the second command could run
    // before that and fail with a different code.
    ASSERT_TRUE(rig().waitForCard(reader().name, false));
    try {
        channel.sendCommand(selectCommand);
        FAIL() << "a command reached a removed card";
    } catch (const readerapi::CardNotPresentException& e) {
        EXPECT_EQ(nestedPcscCode(e), "SCARD_W_REMOVED_CARD (80100069)");
    }
}

TEST_F(PcscReaderTest, PollWaitsForACardWithinItsTimeout)
{
    auto reader = readerObject();
    auto start = Clock::now();
    EXPECT_THROW(reader.poll(300ms), readerapi::CardReaderTimeoutException);
    // Checks that poll did not give up early. There is no upper limit, since that would depend on
    // the load of the machine.
    EXPECT_GE(since(start), 300ms);

    auto inserter = std::async(std::launch::async, [this] {
        std::this_thread::sleep_for(300ms);
        card.virtualCard.insert(PcscReaderTest::reader().port);
    });
    start = Clock::now();
    auto channel = reader.poll(10000ms);
    EXPECT_GE(since(start), 300ms);
    EXPECT_EQ(channel.getATR(), contactAtr);
    // Joins the helper thread and rethrows here whatever the insertion threw, which would
    // otherwise go unnoticed.
    inserter.get();
}

TEST_F(PcscReaderTest, PollForCardInsertionWaitsOnPcscStatusChanges)
{
    // Works on a bare context with no reader object. At this level a timeout is the return value
    // false, where CardReader::poll throws.
    Context context;
    const std::string name = reader().name;
    EXPECT_FALSE(readerapi::pcsc::pollForCardInsertion(context, name, 0ms));

    auto start = Clock::now();
    EXPECT_FALSE(readerapi::pcsc::pollForCardInsertion(context, name, 500ms));
    EXPECT_GE(since(start), 500ms);

    auto inserter = std::async(std::launch::async, [this] {
        std::this_thread::sleep_for(300ms);
        card.virtualCard.insert(reader().port);
    });
    start = Clock::now();
    EXPECT_TRUE(readerapi::pcsc::pollForCardInsertion(context, name, 10000ms));
    EXPECT_GE(since(start), 300ms);
    inserter.get();

    try {
        // An unknown reader is told apart from an empty one even with a zero timeout: it throws,
        // and the PC/SC cause is nested in the exception.
        readerapi::pcsc::pollForCardInsertion(context, "No Such Reader 00 00", 0ms);
        FAIL() << "an unknown reader was polled";
    } catch (const readerapi::CardReaderNotAvailableException& e) {
        EXPECT_STREQ(e.what(), "Error while waiting for a PC/SC reader status change.");
        EXPECT_EQ(nestedPcscCode(e), "SCARD_E_UNKNOWN_READER (80100009)");
    }
}

// Callers on copies of one reader object, started before the card arrives: each gets the card
// in turn, never two at once.
TEST_F(PcscReaderTest, OneChannelPerReaderObjectUnderConcurrentAttempts)
{
    // Set before any caller starts, because the first one sends its command as soon as the card
    // arrives.
    card.model->answer(selectCommand, {0x90, 0x00});
    auto reader = readerObject();
    std::atomic<int> holding{0};
    std::atomic<int> mostHolding{0};
    std::atomic<int> served{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < 6; ++i) {
        // Each thread polls its own copy of the one reader object, so the turns they take must
        // come from state that the copies share. The counters are captured by reference and
        // outlive the threads, which are joined below.
        callers.emplace_back([&, copy = reader] {
            try {
                // The timeout has to cover the wait for the card and for the turns of up to five
                // other callers, not just the caller's own turn.
                auto channel = copy.poll(20000ms);
                const int now = ++holding;
                mostHolding = std::max(mostHolding.load(), now);
                EXPECT_EQ(channel.sendCommand(selectCommand), (ByteBuffer{0x90, 0x00}));
                // Keeps the channel open for a while, so that a second holder would overlap with
                // this one and show in the count.
                std::this_thread::sleep_for(10ms);
                // Counts down while the channel is still open. The next caller gets its channel
                // only after this one closes at the end of the block, so a proper handover goes 1,
                // 0, 1 and never reaches 2.
                --holding;
                ++served;
            } catch (const std::exception& e) {
                // An exception that left the thread function would end the whole test program, so
                // it is turned into a test failure here.
                ADD_FAILURE() << e.what();
            }
        });
    }
    // Gives the callers time to be waiting in poll before the card comes.
    std::this_thread::sleep_for(100ms);
    rig().insert(card.virtualCard, PcscReaderTest::reader());
    for (auto& caller : callers) {
        caller.join();
    }
    EXPECT_EQ(served, 6);
    EXPECT_EQ(mostHolding, 1);
}

TEST_F(PcscReaderTest, SeparateReaderObjectsShareTheCardAndQueueForTransactions)
{
    // Unlike copies of one object, two reader objects can hold open channels to the same card at
    // once. Only their transactions exclude each other.
    rig().insert(card.virtualCard, reader());
    auto first = readerObject().poll(0ms);
    auto second = readerObject().poll(0ms);

    first.beginTransaction();
    std::atomic<bool> firstEnded{false};
    auto waiter = std::async(std::launch::async, [&] {
        second.beginTransaction();
        // Read once the second transaction has begun, so it tells whether the first had been given
        // up by then.
        const bool afterFirst = firstEnded;
        second.endTransaction();
        return afterFirst;
    });
    EXPECT_EQ(waiter.wait_for(300ms), std::future_status::timeout);
    // Set before the transaction ends. In the other order the waiter could get through and read
    // false although it had waited properly.
    firstEnded = true;
    first.endTransaction();
    EXPECT_TRUE(waiter.get());
}

TEST_F(PcscReaderTest, AReaderUsedExclusivelyElsewhereIsNotAvailable)
{
    LogRecorder log;
    rig().insert(card.virtualCard, reader());
    // Held by pointer so that the exclusive connection can be closed in the middle of the test.
    auto exclusive = std::make_unique<RawPcscConnection>(reader().name, SCARD_SHARE_EXCLUSIVE);

    auto readerObj = readerObject();
    try {
        readerObj.poll(0ms);
        ADD_FAILURE() << "a channel was opened on an exclusively used reader";
    } catch (const readerapi::CardReaderNotAvailableException& e) {
        EXPECT_STREQ(e.what(), "The reader is not available.");
    }

    // The reader channel falls back to a direct connection, which pcsc-lite refuses as well
    // while another application holds the reader exclusively.
    try {
        readerObj.openCardReaderChannel();
        ADD_FAILURE() << "pcsc-lite gave a direct connection to an exclusively used reader";
    } catch (const readerapi::CardReaderException& e) {
        EXPECT_STREQ(e.what(), "Error while trying to make a connection with the PC/SC device.");
        EXPECT_EQ(nestedPcscCode(e), "SCARD_E_SHARING_VIOLATION (8010000b)");
    }
    EXPECT_TRUE(log.contains(framework::logging::warning, "The reader is not available."));
    EXPECT_TRUE(log.contains(framework::logging::warning, "Trying a direct reader connection"));

    exclusive.reset();
    // The same reader object works once the other connection is gone, so the earlier refusals
    // leave no lasting state in it.
    EXPECT_NO_THROW(readerObj.poll(0ms));
}

TEST_F(PcscReaderTest, ACardResetElsewhereIsReconnectedAndShowsItsNewAtr)
{
    rig().insert(card.virtualCard, reader());
    auto channel = readerObject().poll(0ms);
    // Taken after the poll, so that resets from inserting and connecting are not counted.
    const auto resetsBefore = card.model->resetCount();

    const ByteBuffer warmAtr = ByteBuffer::fromHexString("3B9813400AA503010101AD1312");
    card.model->setAtr(warmAtr);
    // The temporary connection closes at the end of this statement, so the channel meets a card
    // that was reset by a connection already gone.
    RawPcscConnection(reader().name).resetCard();

    // The new ATR differs from the old one in its last byte only (12 instead of 11), so an ATR
    // remembered from the first connect would fail here.
    EXPECT_EQ(channel.getATR(), warmAtr);
    // Only growth is checked, since the reconnect may reset the card once more after the reset
    // above.
    EXPECT_GT(card.model->resetCount(), resetsBefore);
    EXPECT_TRUE(channel.isCardPresent());
}

TEST_F(PcscReaderTest, AnAtrOfThirtyThreeBytesIsReadWhole)
{
    // 33 bytes is the longest ATR there can be, so a buffer or length limit that is one too small
    // shows here.
    const ByteBuffer longest = ByteBuffer::fromHexString("3BFF9600008131FE4380318065B0846566FB120FFF829000FF0102030405060708");
    ASSERT_EQ(longest.size(), 33u);
    card.model->setAtr(longest);
    rig().insert(card.virtualCard, reader());
    EXPECT_EQ(readerObject().poll(0ms).getATR(), longest);
}

TEST_F(PcscReaderTest, AReaderChannelWithoutCardConnectsDirectly)
{
    LogRecorder log;
    // Slot 1 holds no card. Opening succeeds without the fallback warning that an exclusively used
    // reader causes.
    auto channel = readerObject(1).openCardReaderChannel();
    // vpcd has no control commands, so no CCID features.
    EXPECT_TRUE(channel.getCCIDFeatures().empty());
    EXPECT_TRUE(log.linesStartingWith("Trying a direct reader connection").empty());
}

TEST_F(PcscReaderTest, ContactlessCardsAreJudgedByTheirAtr)
{
    const ByteBuffer typeA = ByteBuffer::fromHexString("3B8F8001804F0CA000000306030001000000006A");
    card.model->setAtr(typeA);
    rig().insert(card.virtualCard, reader());
    // Nothing but the ATR differs from the test that expects the type none: the reader is the same
    // virtual one.
    EXPECT_EQ(readerObject().poll(0ms).getContactlessType(), readerapi::iso14443a);
}

}  // namespace
