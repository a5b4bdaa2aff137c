/*
 * Checks the logger that hands a plugin's log lines to a callback of its host, with the plugin's
 * name added to each line. One test calls the logger directly, the others install it in the
 * process-wide list and log through the framework. The callback stores what it gets in a list
 * shared by the tests and guarded by a mutex.
 */
#include "vek/log/PluginLogger.hpp"

#include "framework/logging/Log.hpp"
#include "framework/logging/LoggerList.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace logging = framework::logging;
using orv::vek::log::install_plugin_logger;
using orv::vek::log::PluginLogger;

struct Call {
    int level;
    std::string message;
};

std::mutex calls_mutex;
// Nothing empties this list between tests, so the test that expects exactly four calls needs it
// empty at its start.
std::vector<Call> calls;

// The callback is a plain function pointer and cannot capture anything, so it writes to the
// globals above.
void receive(int level, const char*, const char*, int, const char* message)
{
    std::lock_guard<std::mutex> lock(calls_mutex);
    calls.push_back({level, message});
}

TEST(PluginLogger, EachLineSuffixedAtTheHostsLevel)
{
    const PluginLogger logger("emv", &receive);
    EXPECT_EQ(logger.channel(), 0x40000);
    // One call with two lines becomes two callbacks, which is why the three calls here make four
    // entries.
    logger.log(4, "f", "file.cpp", 3, {"first", "second"});
    logger.log(-1, "f", "file.cpp", 3, {"negative"});
    logger.log(6, "f", "file.cpp", 3, {"beyond"});
    // Taken only after the logging is done: the callback locks the same mutex on this thread and
    // would otherwise block forever.
    std::lock_guard<std::mutex> lock(calls_mutex);
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].message, "first [plugin:emv]");
    EXPECT_EQ(calls[1].message, "second [plugin:emv]");
    EXPECT_EQ(calls[0].level, 4);
    // Levels outside the range are not dropped: both -1 and 6 arrive as 5.
    EXPECT_EQ(calls[2].level, 5);
    EXPECT_EQ(calls[3].level, 5);
}

TEST(PluginLogger, WithoutACallbackLinesAreDropped)
{
    const PluginLogger logger("beid", nullptr);
    EXPECT_NO_THROW(logger.log(0, "f", "file.cpp", 1, {"dropped"}));
    // Installing without a callback still succeeds with 0, and a line logged afterwards must pass
    // through without a crash.
    EXPECT_EQ(install_plugin_logger(nullptr, "beid"), 0);
    EXPECT_NO_THROW(FRAMEWORK_LOG(logging::channel_core, logging::error, "nowhere"));
}

// Installations racing on one name end with one logger: every line arrives once.
TEST(PluginLogger, ConcurrentInstallationsLeaveOneLogger)
{
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            const int result = install_plugin_logger(&receive, "readerapi");
            // Eight threads race for one name; 0 and -1 are the only results a caller may get.
            EXPECT_TRUE(result == 0 || result == -1) << result;
            if (result != 0) {
                ++failed;
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_TRUE(logging::LoggerList::instance().contains("readerapi"));
    FRAMEWORK_LOG(logging::channel_core, logging::notify, "once");
    std::lock_guard<std::mutex> lock(calls_mutex);
    int arrived = 0;
    for (const Call& call : calls) {
        // Matches the full text with this plugin's suffix, because entries from other tests are
        // still in the list. Two loggers under the name would bring the count to 2.
        arrived += call.message == "once [plugin:readerapi]" ? 1 : 0;
    }
    EXPECT_EQ(arrived, 1);
}

}  // namespace
