/*
 * Drives a worker pool through its non-blocking submit call and checks when work is refused, that
 * a throwing task costs no thread, and that tasks waiting on other tasks of the same pool still
 * finish. Tasks report back through promises and an atomic counter, and the checks wait with a
 * time limit, so a stuck pool shows up as a failed expectation.
 */
#include "vek/rest/WorkerPool.hpp"

#include "support/WaitUntil.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <vector>

namespace {

using orv::vek::rest::BlockingWait;
using orv::vek::rest::WorkerPool;

// Tasks that hold their thread until released.
class Gate {
public:
    std::function<void()> task()
    {
        return [this] {
            // Counted before the wait, so entered() tells how many tasks hold a thread, including
            // those still blocked.
            ++entered_;
            opened_.wait();
        };
    }
    void open() { promise_.set_value(); }
    int entered() const { return entered_; }

private:
    std::promise<void> promise_;
    std::shared_future<void> opened_{promise_.get_future().share()};
    std::atomic<int> entered_{0};
};

TEST(WorkerPool, RefusesWorkOnlyWhenEveryThreadIsBusyAndTheQueueIsFull)
{
    Gate gate;
    WorkerPool pool(2, 1, 0);
    EXPECT_TRUE(pool.trySubmit(gate.task()));
    EXPECT_TRUE(pool.trySubmit(gate.task()));
    // Both threads must be held before the third task goes in; only then does that task stay in
    // the one-place queue and leave no room for the fourth.
    ASSERT_TRUE(orv::test::waitUntil([&] { return gate.entered() == 2; }));
    EXPECT_TRUE(pool.trySubmit(gate.task()));
    EXPECT_FALSE(pool.trySubmit([] {}));
    gate.open();
    ASSERT_TRUE(orv::test::waitUntil([&] { return gate.entered() == 3; }));
    std::promise<void> ran;
    EXPECT_TRUE(orv::test::waitUntil([&] { return pool.trySubmit([&ran] { ran.set_value(); }); }));
    EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST(WorkerPool, ATaskThatThrowsLeavesItsThreadServing)
{
    WorkerPool pool(1, 4, 0);
    EXPECT_TRUE(pool.trySubmit([] { throw std::runtime_error("handler failed"); }));
    std::promise<void> ran;
    EXPECT_TRUE(pool.trySubmit([&ran] { ran.set_value(); }));
    EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

// Each outer task waits for an inner task of the same pool, as a handler that forwards to a
// listener of its own process waits for that request. More waits than threads.
TEST(WorkerPool, WaitsOnInnerWorkNeverStarveIt)
{
    constexpr int threads = 2;
    constexpr int outer = 6;
    WorkerPool pool(threads, 64, outer);
    std::vector<std::future<void>> done;
    for (int i = 0; i < outer; ++i) {
        // A promise can't be copied; sharing it keeps the lambda copyable and the promise alive
        // until the task has run.
        auto finished = std::make_shared<std::promise<void>>();
        done.push_back(finished->get_future());
        ASSERT_TRUE(pool.trySubmit([&pool, finished] {
            auto inner = std::make_shared<std::promise<void>>();
            std::future<void> answered = inner->get_future();
            // Queued behind the other outer tasks, which hold every thread.
            if (pool.trySubmit([inner] { inner->set_value(); })) {
                // Marks the wait for the pool while it lasts. Without it, two outer tasks could
                // hold both threads while their inner tasks sit in the queue.
                const BlockingWait waiting;
                answered.wait();
            }
            finished->set_value();
        }));
    }
    for (auto& future : done) {
        EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    }
}

TEST(WorkerPool, BlockingWaitOutsideAPoolDoesNothing)
{
    const BlockingWait waiting;
    SUCCEED();
}

}  // namespace
