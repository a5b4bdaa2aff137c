#include "vek/utils/VekUtilities.hpp"

#include "vek/VekException.hpp"
#include "vek/config/VekConfig.hpp"
#include "vek/utils/ChildProcess.hpp"

#include "support/ExceptionMessage.hpp"
#include "support/FakeProgramCalls.hpp"
#include "support/LogRecorder.hpp"
#include "support/ProcessStatus.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TempFolder.hpp"
#include "support/WaitUntil.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

namespace {

using orv::vek::config::VekConfig;
using orv::vek::utils::VekUtilities;
using orv::vek::utils::detail::output_limit;

// How much a call may grow this process, and how long it may take, before it counts as a
// command that was never stopped.
constexpr long memory_growth_bound_kib = 64 * 1024;
constexpr auto call_deadline = std::chrono::seconds(20);

// Runs `call` aside, watching this process's memory. A call still running at the deadline or past
// the memory bound has the children it started killed (their whole groups), so that the fault
// fails the test instead of filling the machine; it then gives nothing.
template <class Result>
std::optional<Result> call_within_bounds(const std::function<Result()>& call, long& peakGrowthKib)
{
    const long before = orv::test::resident_kib(getpid());
    auto running = std::async(std::launch::async, call);
    peakGrowthKib = 0;
    const bool ended = orv::test::waitUntil(
        [&] {
            peakGrowthKib = std::max(peakGrowthKib, orv::test::resident_kib(getpid()) - before);
            return peakGrowthKib > memory_growth_bound_kib ||
                   running.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        },
        call_deadline);
    if (!ended || peakGrowthKib > memory_growth_bound_kib) {
        for (const pid_t child : orv::test::children_of_this_process()) {
            kill(-child, SIGKILL);
            kill(child, SIGKILL);
        }
        running.wait();
        return std::nullopt;
    }
    return running.get();
}

std::size_t warnings_with(const orv::test::LogRecorder& log, const std::string& text)
{
    const auto entries = log.entries();
    return static_cast<std::size_t>(std::count_if(entries.begin(), entries.end(), [&](const auto& entry) {
        return entry.level == framework::logging::warning && entry.text.find(text) != std::string::npos;
    }));
}

const std::string cut_warning = "passed " + std::to_string(output_limit) + " bytes";

VekConfig config_with(const std::string& execPath)
{
    VekConfig config("https://localhost", 10443, 60, "uid", "/tmp", "/tmp/cards.json");
    config.setExecPath(execPath);
    return config;
}

const VekConfig fake = config_with(ORV_FAKE_VEK_SERVICE);

std::string lines(int count, const char* end)
{
    std::string text;
    char line[64];
    for (int i = 0; i < count; ++i) {
        std::snprintf(line, sizeof line, "line %04d of the dialog answer%s", i, end);
        text += line;
    }
    return text;
}

TEST(VekUtilities, OwnCommandIsTrueExactlyForExitCodeZero)
{
    EXPECT_TRUE(VekUtilities::executeVekCommand(fake, "exit 0"));
    for (const char* args : {"exit 1", "exit 801", "exit 255", "unknown-word"}) {
        EXPECT_FALSE(VekUtilities::executeVekCommand(fake, args)) << args;
    }
}

TEST(VekUtilities, OwnCommandOutputIsWholeWithPlainLineFeeds)
{
    EXPECT_EQ(VekUtilities::executeVekCommandWithOutput(fake, "lines 3000"), lines(3000, "\n"));
    EXPECT_EQ(VekUtilities::executeVekCommandWithOutput(fake, "exit 0"), "");
}

TEST(VekUtilities, OwnCommandArgumentsReachTheProgramWithoutAShell)
{
    orv::test::TempFolder folder;
    const std::string marker = (folder / "created").string();
    const std::string args = "args  7B22746974;touch " + marker + " $(touch " + marker + ") |x `id` \"q\"";
    EXPECT_EQ(VekUtilities::executeVekCommandWithOutput(fake, args),
              "7B22746974;touch\n" + marker + "\n$(touch\n" + marker + ")\n|x\n`id`\n\"q\"\n");
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(VekUtilities, OwnCommandWithOneArgumentHandsItOverUnchanged)
{
    orv::test::TempFolder folder;
    const orv::test::FakeProgramCalls calls(folder / "calls");
    const std::string marker = (folder / "created").string();
    const std::string argument = " a  b;touch " + marker + " $(touch " + marker + ") |x `id` \"q\" ";
    for (const std::string& given : {argument, std::string()}) {
        calls.clear();
        EXPECT_TRUE(VekUtilities::executeVekCommand(fake, "single", given)) << "not one argument: " << given;
        EXPECT_EQ(calls.lines(), std::vector<std::string>{"single " + given});
    }
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(VekUtilities, OwnCommandPrintingWithoutEndIsStoppedAtTheOutputLimit)
{
    orv::test::LogRecorder log;
    long growthKib = 0;
    const auto output = call_within_bounds<std::string>(
        [] { return VekUtilities::executeVekCommandWithOutput(fake, "endless"); }, growthKib);
    ASSERT_TRUE(output.has_value()) << "still running, or grown by " << growthKib << " KiB";
    EXPECT_EQ(output->size(), output_limit);
    EXPECT_EQ(output->find_first_not_of("y\n"), std::string::npos);
    EXPECT_EQ(warnings_with(log, cut_warning), 1u);
    EXPECT_TRUE(orv::test::children_of_this_process().empty()) << "the program is left running or unreaped";
}

TEST(VekUtilities, MissingOwnExecutableRaisesBeforeAnythingRuns)
{
    orv::test::TempFolder folder;
    for (const std::string& path : {(folder / "vek-service").string(), std::string()}) {
        const auto config = config_with(path);
        EXPECT_EQ(orv::test::messageOf<orv::vek::VekIoNotificationException>(
                      [&] { VekUtilities::executeVekCommand(config, "exit 0"); }),
                  "ORV executable not found");
        EXPECT_EQ(orv::test::messageOf<orv::vek::VekIoNotificationException>(
                      [&] { VekUtilities::executeVekCommandWithOutput(config, "exit 0"); }),
                  "ORV executable not found");
    }
}

TEST(VekUtilities, OwnExecutableThatCannotStartGivesFalseAndNoOutput)
{
    orv::test::TempFolder folder;
    orv::test::writeFile(folder / "vek-service", "not a program");
    const auto config = config_with((folder / "vek-service").string());
    EXPECT_FALSE(VekUtilities::executeVekCommand(config, "exit 0"));
    EXPECT_EQ(VekUtilities::executeVekCommandWithOutput(config, "exit 0"), "");
}

TEST(VekUtilities, UnsecureCommandGivesExitCodeAndBothStreamsInOrder)
{
    const struct {
        std::string command;
        std::uint32_t exitCode;
        std::string output;
    } cases[] = {
        {"echo out; echo err >&2; printf 'crlf\\r\\n'; echo out2 >&1; echo err2 1>&2; exit 3", 3,
         "out\nerr\ncrlf\nout2\nerr2\n"},
        {"true", 0, ""},
        {"read line; echo \"got [$line]\"", 0, "got []\n"},
        {"kill -TERM $$", 128 + 15, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VekUtilities::executeUnsecureCommandWithOutput(c.command),
                  (std::pair<std::uint32_t, std::string>{c.exitCode, c.output}))
            << c.command;
    }
    const auto missing = VekUtilities::executeUnsecureCommandWithOutput("no-such-command-orv");
    EXPECT_EQ(missing.first, 127u);
    EXPECT_NE(missing.second.find("no-such-command-orv"), std::string::npos) << missing.second;
    EXPECT_NE(missing.second.find("not found"), std::string::npos) << missing.second;
}

// The program left in the background shows that the stop reaches the command's whole group.
TEST(VekUtilities, UnsecureCommandPrintingWithoutEndIsStoppedAtTheOutputLimitWithItsGroup)
{
    orv::test::LogRecorder log;
    long growthKib = 0;
    const auto result = call_within_bounds<std::pair<std::uint32_t, std::string>>(
        [] { return VekUtilities::executeUnsecureCommandWithOutput("sleep 300 & echo $!; exec yes"); }, growthKib);
    ASSERT_TRUE(result.has_value()) << "still running, or grown by " << growthKib << " KiB";
    const auto& [exitCode, output] = *result;
    EXPECT_EQ(exitCode, 128u + SIGKILL);
    EXPECT_EQ(output.size(), output_limit);
    const std::size_t firstLine = output.find('\n');
    ASSERT_NE(firstLine, std::string::npos);
    EXPECT_EQ(output.find_first_not_of("y\n", firstLine), std::string::npos);
    EXPECT_EQ(warnings_with(log, cut_warning), 1u);
    EXPECT_TRUE(orv::test::children_of_this_process().empty()) << "the shell is left running or unreaped";
    const pid_t background = std::stoi(output.substr(0, firstLine));
    EXPECT_TRUE(orv::test::waitUntil([&] { return orv::test::has_ended(background); })) << "sleep " << background;
}

TEST(VekUtilities, UnsecureCommandOutputUpToTheLimitIsWholeAndOneByteMoreIsCut)
{
    const std::string limit = std::to_string(output_limit);
    const std::string over = std::to_string(output_limit + 1);
    const struct {
        std::string command;
        std::uint32_t exitCode;
        std::size_t warnings;
    } cases[] = {
        {"head -c " + limit + " /dev/zero | tr '\\0' x; exit 3", 3, 0},
        // The sleep keeps the shell there when the cut comes, so it is the stop that ends it.
        {"head -c " + over + " /dev/zero | tr '\\0' x; sleep 300; exit 3", 128 + SIGKILL, 1},
    };
    for (const auto& c : cases) {
        orv::test::LogRecorder log;
        long growthKib = 0;
        const auto result = call_within_bounds<std::pair<std::uint32_t, std::string>>(
            [&] { return VekUtilities::executeUnsecureCommandWithOutput(c.command); }, growthKib);
        ASSERT_TRUE(result.has_value()) << c.command << ": still running, or grown by " << growthKib << " KiB";
        EXPECT_EQ(result->first, c.exitCode) << c.command;
        EXPECT_EQ(result->second, std::string(output_limit, 'x')) << c.command;
        EXPECT_EQ(warnings_with(log, cut_warning), c.warnings) << c.command;
    }
}

TEST(VekUtilities, UnsecureCommandEndsWithTheShellNotWithWhatItLeftRunning)
{
    // The background program keeps the output pipe open; its pid comes back to be stopped.
    auto call = std::async(std::launch::async, [] {
        return VekUtilities::executeUnsecureCommandWithOutput("echo started; sleep 30 & echo $!");
    });
    ASSERT_EQ(call.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const auto [exitCode, output] = call.get();
    EXPECT_EQ(exitCode, 0u);
    ASSERT_EQ(output.rfind("started\n", 0), 0u) << output;
    const pid_t background = std::stoi(output.substr(8));
    EXPECT_EQ(kill(background, SIGKILL), 0);
}

TEST(VekUtilities, UnsecureCommandsRunConcurrentlyWithoutMixingAndLeaveNoFile)
{
    orv::test::TempFolder folder;
    const orv::test::ScopedEnvironment tmpdir("TMPDIR", folder.path().string());

    std::vector<std::future<std::pair<std::uint32_t, std::string>>> calls;
    for (int id = 0; id < 8; ++id) {
        calls.push_back(std::async(std::launch::async, [id] {
            return VekUtilities::executeUnsecureCommandWithOutput(
                "i=0; while [ $i -lt 2000 ]; do echo " + std::to_string(id) + "; echo e" + std::to_string(id) +
                " >&2; i=$((i+1)); done; exit " + std::to_string(id));
        }));
    }
    for (int id = 0; id < 8; ++id) {
        const auto [exitCode, output] = calls[static_cast<std::size_t>(id)].get();
        EXPECT_EQ(exitCode, static_cast<std::uint32_t>(id));
        std::string expected;
        for (int i = 0; i < 2000; ++i) {
            expected += std::to_string(id) + "\ne" + std::to_string(id) + "\n";
        }
        EXPECT_EQ(output, expected) << "call " << id;
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

}  // namespace
