// The vek-service program itself: command words, exit codes, the service's start and stop.
#include "support/ChildProcess.hpp"
#include "support/ServiceProcess.hpp"
#include "support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using orv::test::ChildProcess;
using orv::test::ServiceProcess;
using orv::test::TempFolder;

constexpr auto exit_timeout = std::chrono::seconds(30);
// The exit status a parent sees is the exit code's low byte: 801 arrives as 33.
constexpr int low_byte(int code)
{
    return code & 0xff;
}

// Runs the program with `words` in a temporary world and returns its exit code.
int run(const std::vector<std::string>& words, const TempFolder& world)
{
    std::vector<std::string> argv{ORV_VEK_SERVICE_PATH};
    argv.insert(argv.end(), words.begin(), words.end());
    ChildProcess::Options options;
    options.environment = orv::test::environment_with({
        {"ORV_PROGRAM_DATA", (world / "programdata").string()},
        {"ORV_SYSTEMD_UNIT_DIR", (world / "units").string()},
        {"HOME", world.path().string()},
        {"TMPDIR", world.path().string()},
    });
    options.discardStderr = true;
    ChildProcess program(argv, options);
    const auto code = program.wait(exit_timeout);
    EXPECT_TRUE(code.has_value()) << "vek-service " << (words.empty() ? "" : words[0]) << " did not end";
    EXPECT_EQ(program.readLine(std::chrono::milliseconds(100)), std::nullopt) << "no output expected";
    return code.value_or(-1);
}

TEST(VekServiceProgram, TheWordsThatTakeOneArgumentEndWith801OnAnyOtherCount)
{
    TempFolder world;
    for (const std::string word : {"consent", "inputdialog", "pin", "openfolderdialog", "openfiledialog",
                                   "savefiledialog", "messagedialog", "clipboard"}) {
        EXPECT_EQ(run({word}, world), low_byte(801)) << word;
        EXPECT_EQ(run({word, "7b7d", "extra"}, world), low_byte(801)) << word;
    }
    EXPECT_FALSE(std::filesystem::exists(world / "programdata")) << "nothing is set up for a refused call";
}

TEST(VekServiceProgram, WordsThatAreNotCommandWordsDoNothing)
{
    TempFolder world;
    for (const std::vector<std::string>& words :
         std::vector<std::vector<std::string>>{{"Client"}, {"INSTALL"}, {"unknown", "a", "b"}, {""}}) {
        EXPECT_EQ(run(words, world), 0) << words[0];
    }
    EXPECT_FALSE(std::filesystem::exists(world / "programdata"));
    EXPECT_FALSE(std::filesystem::exists(world / "units"));
}

TEST(VekServiceProgram, InstallWritesTheUnitAndUninstallRemovesIt)
{
    TempFolder world;
    std::filesystem::create_directories(world / "units");
    const auto unit = world / "units" / "orvanta.service";

    EXPECT_EQ(run({"install"}, world), 0);
    const std::string text = orv::test::readFile(unit);
    EXPECT_NE(text.find("Description=Orvanta service\n"), std::string::npos) << text;
    EXPECT_NE(text.find("ExecStart=\"" + std::filesystem::canonical(ORV_VEK_SERVICE_PATH).string() + "\"\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("WantedBy=multi-user.target"), std::string::npos) << text;

    // A second install fails in the service manager and ends with its error code.
    EXPECT_EQ(run({"install", "ignored"}, world), EEXIST);
    EXPECT_EQ(orv::test::readFile(unit), text);

    EXPECT_EQ(run({"uninstall"}, world), 0);
    EXPECT_FALSE(std::filesystem::exists(unit));
    EXPECT_EQ(run({"uninstall"}, world), ENOENT);
}

TEST(VekServiceProgram, InstallWithoutAUnitFolderFails)
{
    TempFolder world;
    EXPECT_EQ(run({"install"}, world), ENOENT);
}

TEST(VekServiceProgram, SigtermStopsTheServiceWithExitCode0AndTheStopLogged)
{
    ServiceProcess service(ORV_VEK_SERVICE_PATH);
    service.launch();
    ASSERT_TRUE(service.waitForLog("Current version: 2.0.9")) << service.log();
    EXPECT_EQ(service.stop(), 0);
    const std::string log = service.log();
    EXPECT_NE(log.find("Starting in server mode on https://localhost:" + std::to_string(service.port())), std::string::npos)
        << log;
    EXPECT_NE(log.find("Service Orvanta service status: stopped (1)"), std::string::npos) << log;
}

// A service that cannot set itself up ends at once with a failure code instead of running on
// without serving.
TEST(VekServiceProgram, AStartThatFailsEndsTheProcessWithANonZeroExitCode)
{
    ServiceProcess service(ORV_VEK_SERVICE_PATH);
    const auto blocker = service.programData() / "blocker";
    orv::test::writeFile(blocker, "a file where the data folder's parent should be");
    service.setEnvironment("ORV_PROGRAM_DATA", blocker.string());
    service.launch();
    const auto code = service.wait(exit_timeout);
    ASSERT_TRUE(code.has_value());
    EXPECT_NE(*code, 0);
}

}  // namespace
