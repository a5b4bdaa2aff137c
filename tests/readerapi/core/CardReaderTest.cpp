/*
 * Tests how a reader object hands out channels: polling with and without a timeout, the rule of
 * one open channel per reader object, and the caching of the feature list. The fake reader's
 * shared state is both the control, for card presence and failures to inject, and the record, with
 * its counts of connections and queries. Copies of a reader object share the one-channel limit,
 * while a separately built object for the same reader does not. Channels close when they are
 * destroyed, so scopes and temporaries in the tests decide when the reader is free again.
 */
#include "readerapi/core/CardReader.hpp"

#include "core/FakeProvider.hpp"
#include "readerapi/core/CardReaderException.hpp"
#include "support/Elapsed.hpp"
#include "support/LogRecorder.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

namespace {

using namespace std::chrono_literals;
using orv::test::FakeReaderState;
using orv::test::makeFakeReader;
using readerapi::ccid::Feature;
using Clock = std::chrono::steady_clock;

using orv::test::since;

class CardReaderTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeReaderState> state = std::make_shared<FakeReaderState>();
    readerapi::CardReader reader = makeFakeReader("Fake Reader 0", state);

    // Takes the lock because polling threads may be reading the flag at the same moment.
    void setCardPresent(bool present)
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->cardPresent = present;
    }
};

TEST_F(CardReaderTest, PollWithoutTimeoutTakesAPresentCard)
{
    setCardPresent(true);
    auto channel = reader.poll(0ms);
    EXPECT_EQ(channel.getATR(), (framework::memory::ByteBuffer{0x3B, 0x00}));
    // Counted while the channel variable is still alive; its destruction brings the number back to
    // 0.
    EXPECT_EQ(state->openConnections, 1);
}

// No wait: the reader is asked once and the poll, whose time is up, ends.
TEST_F(CardReaderTest, PollWithoutCardTimesOutAtOnce)
{
    try {
        reader.poll(0ms);
        FAIL() << "poll found a card in an empty reader";
    } catch (const readerapi::CardReaderTimeoutException& e) {
        EXPECT_STREQ(e.what(), "Polling for card timed out.");
        EXPECT_EQ(e.tags().front().second, "Fake Reader 0");
    }
    EXPECT_EQ(state->presenceChecks, 1);
    EXPECT_EQ(state->openConnections, 0);
}

TEST_F(CardReaderTest, PollWhileTheReaderObjectHasAnOpenChannelTimesOut)
{
    setCardPresent(true);
    auto open = reader.openCardReaderChannel();
    // The copy opened nothing itself, yet it has to respect the channel opened through the
    // original.
    auto copy = reader;
    EXPECT_THROW(
        {
            try {
                copy.poll(0ms);
            } catch (const readerapi::CardReaderTimeoutException& e) {
                // Checks the message, which differs from that of a missing card, and rethrows so
                // that the outer macro still sees the type.
                EXPECT_STREQ(e.what(), "Waiting for disconnect timed out.");
                throw;
            }
        },
        readerapi::CardReaderTimeoutException);

    const auto start = Clock::now();
    EXPECT_THROW(reader.poll(300ms), readerapi::CardReaderTimeoutException);
    // The poll must use up its time waiting for the channel to close, not give up at the first
    // look.
    EXPECT_GE(since(start), 300ms);
}

TEST_F(CardReaderTest, PollGoesOnWhenTheOpenChannelEnds)
{
    setCardPresent(true);
    // The optional lets the other thread close the channel at a chosen moment.
    std::optional<readerapi::CardReaderChannel> open(reader.openCardReaderChannel());
    std::thread closer([&] {
        std::this_thread::sleep_for(200ms);
        open.reset();
    });
    const auto start = Clock::now();
    auto channel = reader.poll(5000ms);
    EXPECT_GE(since(start), 200ms);
    closer.join();
    // The old connection is gone and only the one from the poll remains.
    EXPECT_EQ(state->openConnections, 1);
}

TEST_F(CardReaderTest, ACardGoneWhileConnectingResumesThePoll)
{
    orv::test::LogRecorder log;
    setCardPresent(true);
    // The fake removes the hook before calling it, so it throws once: the first attempt to connect
    // fails and the next one succeeds.
    state->beforeConnect = [] { FRAMEWORK_THROW(readerapi::CardNotPresentException("card went away")); };
    auto channel = reader.poll(2000ms);
    EXPECT_TRUE(log.contains(framework::logging::debug,
                             "Creating a card channel generated a card not present ==> resuming poll"));

    // Other failures end the poll.
    channel = readerapi::CardChannel(nullptr);
    // The channel from the first poll has been dropped by now; were it still open, this poll would
    // wait for it and never reach the hook.
    state->beforeConnect = [] { FRAMEWORK_THROW(readerapi::CardReaderException("reader broke")); };
    EXPECT_THROW(reader.poll(2000ms), readerapi::CardReaderException);
    // The hook is used up, and the failed attempt must not have left the reader marked as busy.
    EXPECT_NO_THROW(reader.poll(0ms));
}

// Many callers on copies of one reader object: each gets the card in turn, and never does a
// second connection exist while one is open, neither while the card is awaited nor while the
// previous channel closes.
TEST_F(CardReaderTest, OneChannelPerReaderObjectUnderConcurrentPolls)
{
    constexpr int callers = 8;
    std::atomic<int> served{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < callers; ++i) {
        // Every thread captures its own copy of the reader, and all the copies share one limit.
        threads.emplace_back([&served, copy = reader] {
            try {
                auto channel = copy.poll(10000ms);
                std::this_thread::sleep_for(5ms);
                ++served;
            } catch (const std::exception& e) {
                // An exception leaving a thread function would end the process, so it is recorded
                // as a failure instead.
                ADD_FAILURE() << e.what();
            }
        });
    }
    // Gives the threads time to start polling before the card appears.
    std::this_thread::sleep_for(50ms);
    setCardPresent(true);
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(served, callers);
    // The peak is tracked by the fake as connections open, so even a brief overlap would show
    // here.
    EXPECT_EQ(state->mostOpenConnections, 1);
    EXPECT_EQ(state->openConnections, 0);
}

TEST_F(CardReaderTest, AReaderChannelIsRefusedWhileAChannelIsOpen)
{
    setCardPresent(true);
    {
        auto first = reader.openCardReaderChannel();
        try {
            reader.openCardReaderChannel();
            FAIL() << "a second channel was opened";
        } catch (const readerapi::CardReaderException& e) {
            // Demands the exact type, since the catch clause would also accept a derived
            // exception.
            EXPECT_EQ(typeid(e), typeid(readerapi::CardReaderException));
            EXPECT_STREQ(e.what(), "There already is an open connection for the card reader.");
        }
    }
    {
        auto card = reader.poll(0ms);
        // A channel from a poll blocks a reader channel just as another reader channel does.
        EXPECT_THROW(reader.openCardReaderChannel(), readerapi::CardReaderException);
    }
    // The returned channel is a temporary and closes at the end of the statement, so the reader is
    // free again for the lines below.
    EXPECT_NO_THROW(reader.openCardReaderChannel());

    // Another reader object for the same reader is not excluded.
    auto other = makeFakeReader("Fake Reader 0", state);
    auto mine = reader.openCardReaderChannel();
    EXPECT_NO_THROW(other.openCardReaderChannel());
}

TEST_F(CardReaderTest, TheFirstFeatureListIsKeptForTheReaderObject)
{
    state->features = {{readerapi::ccid::VERIFY_PIN_DIRECT, 0x42330006}};
    setCardPresent(true);
    {
        auto readerChannel = reader.openCardReaderChannel();
        EXPECT_EQ(readerChannel.getCCIDFeatures(), state->features);
    }
    // With the fake's list emptied, the features found below can only come from the list kept by
    // the reader object.
    state->features.clear();
    auto card = reader.poll(0ms);
    EXPECT_EQ(card.getCCIDFeatures(), (std::vector<Feature>{{readerapi::ccid::VERIFY_PIN_DIRECT, 0x42330006}}));
    EXPECT_EQ(state->featureQueries, 1);
}

TEST_F(CardReaderTest, AFailedFeatureQueryIsAskedAgain)
{
    state->features = {{readerapi::ccid::GET_TLV_PROPERTIES, 0x42330012}};
    // The fake clears this flag as it fails, so only the first query is affected.
    state->failNextFeatureQuery = true;
    auto channel = reader.openCardReaderChannel();
    EXPECT_THROW(channel.getCCIDFeatures(), readerapi::CardReaderException);
    EXPECT_EQ(channel.getCCIDFeatures(), state->features);
    // The fake counts the failed query too: one failure and one success make two.
    EXPECT_EQ(state->featureQueries, 2);
}

// A reader channel without a card may find none of the features that a card channel finds
// (pseudo-APDU readers ask the card), so an empty list is asked again.
TEST_F(CardReaderTest, AnEmptyFeatureListIsAskedAgain)
{
    {
        auto readerChannel = reader.openCardReaderChannel();
        EXPECT_TRUE(readerChannel.getCCIDFeatures().empty());
    }
    state->features = {{readerapi::ccid::VERIFY_PIN_DIRECT, 6}};
    setCardPresent(true);
    EXPECT_EQ(reader.poll(0ms).getCCIDFeatures(), state->features);
    // Both channels had to ask, as the empty first answer was not kept.
    EXPECT_EQ(state->featureQueries, 2);
}

}  // namespace
