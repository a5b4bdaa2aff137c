// The waits of one reader's traffic: what a connect waits for, what waits for a connect, the
// bound of every wait and the most waiters at once.
#include "readerapi/pcsc/ReaderTraffic.hpp"
#include "support/Elapsed.hpp"
#include "support/WaitUntil.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using readerapi::pcsc::max_reader_waiters;
using readerapi::pcsc::reader_wait_bound;
using readerapi::pcsc::ReaderTraffic;
using Use = ReaderTraffic::Use;
using Clock = std::chrono::steady_clock;

struct Case {
    const char* name;
    Use held;
    Use next;
    bool waits;
};

// A use already in progress, and whether the next one waits for it.
const Case cases[] = {
    {"a connect waits for a command", Use::command, Use::connect, true},
    {"a connect waits for a transaction", Use::transaction, Use::connect, true},
    {"a connect waits for a connect", Use::connect, Use::connect, true},
    {"a direct connect waits for a transaction", Use::transaction, Use::direct_connect, true},
    {"a direct connect does not wait for a command", Use::command, Use::direct_connect, false},
    {"a command waits for a connect", Use::connect, Use::command, true},
    {"a command waits for a direct connect", Use::direct_connect, Use::command, true},
    {"a transaction waits for a connect", Use::connect, Use::transaction, true},
    {"commands do not wait for each other", Use::command, Use::command, false},
    {"a command does not wait for a transaction", Use::transaction, Use::command, false},
};

TEST(ReaderTraffic, EachUseWaitsOnlyForWhatPcscdWouldHoldItFor)
{
    for (const auto& c : cases) {
        ReaderTraffic traffic;
        auto held = traffic.enter(c.held);
        ASSERT_TRUE(held) << c.name;
        if (!c.waits) {
            const auto start = Clock::now();
            EXPECT_TRUE(traffic.enter(c.next)) << c.name;
            EXPECT_LT(orv::test::since(start), 100ms) << c.name;
            continue;
        }
        // The waiting use gets through as soon as the held one ends, on another thread.
        auto next = std::async(std::launch::async, [&] { return static_cast<bool>(traffic.enter(c.next)); });
        EXPECT_EQ(next.wait_for(150ms), std::future_status::timeout) << c.name;
        std::thread([pass = std::move(held)]() mutable { pass.release(); }).join();
        ASSERT_EQ(next.wait_for(1s), std::future_status::ready) << c.name;
        EXPECT_TRUE(next.get()) << c.name;
    }
}

// Commands that keep coming cannot keep a connect out: a new command waits for a waiting connect,
// except within a transaction, which the connect waits for anyway.
TEST(ReaderTraffic, NewCommandsWaitForAWaitingConnect)
{
    ReaderTraffic traffic;
    auto running = traffic.enter(Use::command);
    auto connect = std::async(std::launch::async, [&] { return traffic.enter(Use::connect); });
    ASSERT_TRUE(orv::test::waitUntil([&] { return traffic.waiters() == 1; }, 5s));
    auto command = std::async(std::launch::async, [&] { return traffic.enter(Use::command); });
    ASSERT_TRUE(orv::test::waitUntil([&] { return traffic.waiters() == 2; }, 5s));

    running.release();
    auto connected = connect.get();
    EXPECT_TRUE(connected);
    EXPECT_EQ(command.wait_for(100ms), std::future_status::timeout);
    connected.release();
    EXPECT_TRUE(command.get());

    auto transaction = traffic.enter(Use::transaction);
    auto blocked = std::async(std::launch::async, [&] { return static_cast<bool>(traffic.enter(Use::connect)); });
    ASSERT_TRUE(orv::test::waitUntil([&] { return traffic.waiters() == 1; }, 5s));
    EXPECT_TRUE(traffic.enter(Use::command));
    transaction.release();
    EXPECT_TRUE(blocked.get());
}

TEST(ReaderTraffic, AWaitEndsEmptyAtTheBound)
{
    ReaderTraffic traffic;
    const auto command = traffic.enter(Use::command);
    const auto start = Clock::now();
    EXPECT_FALSE(traffic.enter(Use::connect));
    const auto waited = orv::test::since(start);
    EXPECT_GE(waited, reader_wait_bound);
    EXPECT_LT(waited, reader_wait_bound + 500ms);
    // The command's own work goes on meanwhile.
    EXPECT_TRUE(traffic.enter(Use::command));
}

TEST(ReaderTraffic, WaitersPastTheMostAreTurnedAwayAtOnce)
{
    ReaderTraffic traffic;
    auto connect = traffic.enter(Use::connect);
    std::vector<std::future<bool>> waiters;
    for (int i = 0; i < max_reader_waiters; ++i) {
        waiters.push_back(std::async(std::launch::async, [&] { return static_cast<bool>(traffic.enter(Use::command)); }));
    }
    ASSERT_TRUE(orv::test::waitUntil([&] { return traffic.waiters() == max_reader_waiters; }, 5s));
    const auto start = Clock::now();
    EXPECT_FALSE(traffic.enter(Use::command));
    EXPECT_LT(orv::test::since(start), 100ms);

    connect.release();
    for (auto& waiter : waiters) {
        EXPECT_TRUE(waiter.get());
    }
}

}  // namespace
