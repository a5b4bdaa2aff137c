#include "vek/utils/VekUtilities.hpp"

#include "vek/VekException.hpp"
#include "vek/config/VekConfig.hpp"

#include "support/ExceptionMessage.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <future>
#include <string>
#include <vector>

namespace {

using orv::vek::config::VekConfig;
using orv::vek::utils::VekUtilities;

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
