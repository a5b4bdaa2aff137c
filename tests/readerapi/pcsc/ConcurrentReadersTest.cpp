// Many callers of the "pcsc" provider at once against a real pcscd: a slow card in reader 1
// (or reader 0) keeps its command running while the others list, connect and disconnect.
#include "pcsc/PcscProviderSuite.hpp"
#include "readerapi/core/CardReaderException.hpp"
#include "readerapi/core/CardReaderFactory.hpp"
#include "readerapi/pcsc/ReaderTraffic.hpp"
#include "support/Elapsed.hpp"

#include <atomic>
#include <future>
#include <iostream>
#include <thread>

namespace {

using namespace std::chrono_literals;
using namespace orv::test;
using framework::memory::ByteBuffer;
using readerapi::CardReaderFactory;
using Clock = std::chrono::steady_clock;

constexpr char virtualPcd[] = "Virtual PCD";
const ByteBuffer cardAtr = ByteBuffer::fromHexString("3B9813400AA503010101AD1311");
const ByteBuffer selectCommand = ByteBuffer::fromHexString("00A4040C07A0000001770101");
const ByteBuffer okay{0x90, 0x00};


class ConcurrentReadersTest : public PcscProviderSuite<virtualPcd> {
protected:
    void SetUp() override
    {
        PcscProviderSuite::SetUp();
        normal.model->answer(selectCommand, okay);
    }

    static readerapi::CardReader readerObject(std::size_t slot)
    {
        return CardReaderFactory::createCardReader(reader(slot).name);
    }

    // A transmit on its own thread through a channel of the reader library.
    static std::future<ByteBuffer> transmitAside(std::size_t slot)
    {
        auto channel = std::make_shared<readerapi::CardChannel>(readerObject(slot).poll(0ms));
        return std::async(std::launch::async, [channel] { return channel->sendCommand(selectCommand); });
    }

    Card normal{cardAtr};
};

// pcsc-lite's client lists of contexts and connections and its reader states are shared by the
// whole process: reader objects made, connected, used and dropped on many threads at once, next
// to listings and to slow commands on the other reader, must not corrupt them (this crashed in
// SCardDisconnect under load).
TEST_F(ConcurrentReadersTest, ReaderObjectsComeAndGoOnManyThreadsAtOnce)
{
    Card slow(cardAtr, CardConduct::slow(150ms));
    slow.model->answer(selectCommand, okay);
    rig().insert(normal.virtualCard, reader(0));
    rig().insert(slow.virtualCard, reader(1));

    std::atomic<int> failures{0};
    std::atomic<int> busyWorkers{0};
    const auto fail = [&](const std::string& what) {
        ++failures;
        ADD_FAILURE() << what;
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < 24; ++i) {
        ++busyWorkers;
        threads.emplace_back([&] {
            for (int round = 0; round < 80; ++round) {
                try {
                    const auto object = readerObject(0);
                    auto channel = object.poll(0ms);
                    if (channel.getATR() != cardAtr || channel.sendCommand(selectCommand) != okay) {
                        fail("a wrong ATR or answer on reader 0");
                    }
                } catch (const std::exception& e) {
                    fail(e.what());
                }
                try {
                    // vpcd has no control commands: the request reaches the driver, which has no features.
                    if (!readerObject(0).openCardReaderChannel().getCCIDFeatures().empty()) {
                        fail("vpcd named features");
                    }
                } catch (const std::exception& e) {
                    fail(e.what());
                }
            }
            --busyWorkers;
        });
    }
    // Slow commands and listings go on until the last worker is done.
    std::atomic<int> slowAnswers{0};
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            do {
                try {
                    auto channel = readerObject(1).poll(0ms);
                    if (channel.sendCommand(selectCommand) != okay) {
                        fail("a wrong answer on reader 1");
                    }
                    ++slowAnswers;
                } catch (const std::exception& e) {
                    fail(e.what());
                }
            } while (busyWorkers > 0);
        });
        threads.emplace_back([&] {
            do {
                try {
                    if (CardReaderFactory::listCardReaders() != rig().readerNames()) {
                        fail("a wrong reader list");
                    }
                } catch (const std::exception& e) {
                    fail(e.what());
                }
            } while (busyWorkers > 0);
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures, 0);
    EXPECT_GE(slowAnswers, 4);
}

// A long command on reader 0 holds up nothing on reader 1: listing, and connecting and
// disconnecting reader 1, each answer about as fast as pcscd does (a listing within 50 ms).
TEST_F(ConcurrentReadersTest, ALongCommandOnOneReaderHoldsUpNothingOnTheOther)
{
    constexpr auto delay = 3000ms;
    // pcscd answers these in milliseconds; a call held behind the command takes seconds.
    constexpr auto listingBound = 50ms;
    constexpr auto bound = 500ms;
    Card slow(cardAtr, CardConduct::slow(delay));
    slow.model->answer(selectCommand, okay);
    rig().insert(slow.virtualCard, reader(0));
    rig().insert(normal.virtualCard, reader(1));

    const auto commandStart = Clock::now();
    auto command = transmitAside(0);
    ASSERT_TRUE(slow.virtualCard.waitForApdus(1, 2s));

    // Each call is timed and must end while the command still runs.
    const auto timed = [&](const char* what, std::chrono::milliseconds limit, auto call) {
        const auto start = Clock::now();
        call();
        const auto took = since(start);
        std::cout << what << ": " << took.count() << " ms during the " << delay.count() << " ms command"
                  << std::endl;
        EXPECT_LT(took.count(), limit.count()) << what;
        EXPECT_EQ(command.wait_for(0ms), std::future_status::timeout) << what << " ended after the command";
    };
    timed("listing the readers", listingBound,
          [] { EXPECT_EQ(CardReaderFactory::listCardReaders(), rig().readerNames()); });
    auto other = readerObject(1);
    std::unique_ptr<readerapi::CardChannel> channel;
    timed("connecting reader 1", bound, [&] { channel = std::make_unique<readerapi::CardChannel>(other.poll(0ms)); });
    EXPECT_EQ(channel->sendCommand(selectCommand), okay);
    timed("disconnecting reader 1", bound, [&] { channel.reset(); });
    timed("a reader channel of reader 1", bound, [&] { other.openCardReaderChannel(); });

    EXPECT_EQ(command.get(), okay);
    EXPECT_GE(since(commandStart), delay);
}

// pcscd holds a connect to a reader while a command runs there; a second caller connecting to
// the busy reader waits outside the client library, for at most the reader wait bound, and holds
// up neither listing nor connecting the other reader meanwhile.
TEST_F(ConcurrentReadersTest, AConnectToTheBusyReaderWaitsBoundedAndHoldsUpNothingElse)
{
    constexpr auto delay = 3000ms;
    static_assert(delay > readerapi::pcsc::reader_wait_bound);
    Card slow(cardAtr, CardConduct::slow(delay));
    slow.model->answer(selectCommand, okay);
    rig().insert(slow.virtualCard, reader(0));
    rig().insert(normal.virtualCard, reader(1));

    auto command = transmitAside(0);
    ASSERT_TRUE(slow.virtualCard.waitForApdus(1, 2s));
    const auto connectStart = Clock::now();
    auto secondConnection = std::async(std::launch::async, [] { return readerObject(0).poll(0ms).getATR(); });
    std::this_thread::sleep_for(200ms);

    auto start = Clock::now();
    EXPECT_EQ(CardReaderFactory::listCardReaders(), rig().readerNames());
    const auto listing = since(start);
    start = Clock::now();
    EXPECT_EQ(readerObject(1).poll(0ms).sendCommand(selectCommand), okay);
    const auto otherReader = since(start);
    std::cout << "while a connect to reader 0 waits for its " << delay.count() << " ms command: listing "
              << listing.count() << " ms, connecting, using and disconnecting reader 1 " << otherReader.count()
              << " ms" << std::endl;
    EXPECT_LT(listing.count(), 500);
    EXPECT_LT(otherReader.count(), 500);
    EXPECT_EQ(secondConnection.wait_for(0ms), std::future_status::timeout) << "the connect did not wait";

    try {
        secondConnection.get();
        FAIL() << "the connect to the busy reader got through";
    } catch (const readerapi::CardReaderTimeoutException& e) {
        EXPECT_STREQ(e.what(), "The card reader is busy.");
    }
    const auto waited = since(connectStart);
    EXPECT_GE(waited, readerapi::pcsc::reader_wait_bound);
    EXPECT_LT(waited, readerapi::pcsc::reader_wait_bound + 500ms);
    EXPECT_EQ(command.get(), okay);
    // Once the command is over the reader takes connects again.
    EXPECT_EQ(readerObject(0).poll(0ms).getATR(), cardAtr);
}

}  // namespace
