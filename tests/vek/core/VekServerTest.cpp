/*
 * Checks how a server run begins, blocks and ends. A start calls its callback once it is running,
 * then waits for a stop and returns true; a stop that arrives early is remembered for the next
 * start. Tests therefore either stop first and start on their own thread, or start on a second
 * thread and stop from outside.
 */
#include "vek/core/VekServer.hpp"

#include "framework/BasicException.hpp"
#include "support/LogRecorder.hpp"
#include "support/TempFolder.hpp"
#include "support/WaitUntil.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>

namespace {

namespace logging = framework::logging;
using orv::vek::config::run_mode_t;
using orv::vek::config::VekConfig;
using orv::vek::server::VekServer;

class VekServerTest : public ::testing::Test {
protected:
    VekConfig config(run_mode_t mode = run_mode_t::server) const
    {
        VekConfig result("https://localhost", 10443, 60, "", data_.path().string(), (data_ / "cards.txt").string());
        result.run_mode = mode;
        return result;
    }

    // Counts log entries, not occurrences: an entry that contains the text twice adds one.
    int countOf(const std::string& text) const
    {
        int count = 0;
        for (const auto& entry : log_.entries()) {
            count += entry.text.find(text) != std::string::npos ? 1 : 0;
        }
        return count;
    }

    orv::test::TempFolder data_;
    orv::test::LogRecorder log_;
};

TEST_F(VekServerTest, RunModeWords)
{
    EXPECT_EQ(orv::vek::server::run_mode_to_string(run_mode_t::server), "server");
    EXPECT_EQ(orv::vek::server::run_mode_to_string(run_mode_t::client), "client");
    EXPECT_EQ(orv::vek::server::run_mode_to_string(run_mode_t::service), "service");
    EXPECT_THROW(orv::vek::server::run_mode_to_string(static_cast<run_mode_t>(7)), framework::InvalidArgumentException);
}

TEST_F(VekServerTest, AStopBeforeStartIsNotLostAndTheStartLogsItsLines)
{
    VekServer server(config());
    // Nothing else ends the run below, so if this early stop were forgotten, start would block and
    // the test would hang.
    server.stop();
    server.stop();  // a second stop changes nothing and raises nothing
    bool called = false;
    EXPECT_TRUE(server.start([&] { called = true; }));
    EXPECT_TRUE(called);
    EXPECT_TRUE(log_.contains(logging::info, "Starting in server mode on https://localhost:10443 with a response "
                                             "timeout of 60 seconds."));
    EXPECT_TRUE(log_.contains(logging::info, "mode with consent disabled"));
    // The version is spelled out here, so this line has to change together with the version the
    // server logs.
    EXPECT_TRUE(log_.contains(logging::info, "Current version: 2.0.9"));
}

TEST_F(VekServerTest, StartBlocksUntilStopAndServesAgainAfterwards)
{
    VekServer server(config(run_mode_t::client));
    for (int run = 1; run <= 2; ++run) {
        // Declared before the future on purpose: the future of an async task waits for it when
        // destroyed, and the task still writes to this flag.
        std::atomic<bool> ready{false};
        auto running = std::async(std::launch::async, [&] { return server.start([&] { ready = true; }); });
        ASSERT_TRUE(orv::test::waitUntil([&] { return ready.load(); }));
        // The run waits on its own signal: the stop of the run before does not end it.
        EXPECT_EQ(running.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout) << "run " << run;
        server.stop();
        ASSERT_EQ(running.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "run " << run;
        EXPECT_TRUE(running.get());
    }
    EXPECT_EQ(countOf("Starting in client mode"), 2);
}

// The stopper thread is the only source of stops, so each of the 50 starts returns only because a
// stop reaches it, before or during the run.
TEST_F(VekServerTest, StopsRacingWithTheEndOfRunsNeitherHangNorCrash)
{
    VekServer server(config());
    std::atomic<bool> done{false};
    std::thread stopper([&] {
        while (!done) {
            server.stop();
        }
    });
    for (int run = 0; run < 50; ++run) {
        EXPECT_TRUE(server.start({}));
    }
    // Must follow the last start, since ending the stops earlier could leave a start waiting
    // forever. The join then has to finish before the server the thread uses goes away.
    done = true;
    stopper.join();
}

TEST_F(VekServerTest, AnUnsupportedRunModeFailsTheStartAndKeepsAPendingStop)
{
    VekServer server(config(static_cast<run_mode_t>(7)));
    // With a stop already pending, a start that wrongly accepted the mode would return and fail
    // the checks below instead of blocking.
    server.stop();
    bool called = false;
    EXPECT_FALSE(server.start([&] { called = true; }));
    EXPECT_FALSE(called);
    EXPECT_TRUE(log_.contains(logging::error, "Unsupported run mode"));
    // The mode is rejected before the starting line is logged.
    EXPECT_EQ(countOf("Starting in"), 0);
}

}  // namespace
