// The vek-service program itself: command words, exit codes, the service's start and stop.
#include "vek/core/VekRegistry.hpp"
#include "vek/windows/service/VekWindowsService.hpp"

#include "support/ChildProcess.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/ServiceProcess.hpp"
#include "support/TempFolder.hpp"
#include "support/WaitUntil.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

namespace {

using orv::test::ChildProcess;
using orv::test::ServiceProcess;
using orv::test::TempFolder;

// Bounds each wait for a program that should end on its own: the runs with command words and the
// start that fails.
constexpr auto exit_timeout = std::chrono::seconds(30);
// The exit status a parent sees is the exit code's low byte: 801 arrives as 33.
constexpr int low_byte(int code)
{
    // 801 is 3 * 256 + 33, so 33 is left. Codes below 256, such as EEXIST and ENOENT, pass
    // unchanged and are compared without this.
    return code & 0xff;
}

// Runs the program with `words` in a temporary world and returns its exit code.
int run(const std::vector<std::string>& words, const TempFolder& world)
{
    // The program's own path comes first, as argv[0]. An empty word is passed on as an empty
    // argument, which differs from passing none.
    std::vector<std::string> argv{ORV_VEK_SERVICE_PATH};
    argv.insert(argv.end(), words.begin(), words.end());
    ChildProcess::Options options;
    // Each folder the program is given lies inside the temporary world, so install and uninstall
    // work there and the tests can look for what was left. The certificate update command is
    // `true`, which succeeds and does nothing.
    options.environment = orv::test::environment_with({
        {"ORV_PROGRAM_DATA", (world / "programdata").string()},
        {"ORV_SYSTEMD_UNIT_DIR", (world / "units").string()},
        {"ORV_HOMES_DIR", (world / "homes").string()},
        {"ORV_CA_CERTIFICATES_DIR", (world / "ca-certificates").string()},
        {"ORV_CA_UPDATE_COMMAND", "true"},
        {"HOME", world.path().string()},
        {"TMPDIR", world.path().string()},
    });
    options.discardStderr = true;
    ChildProcess program(argv, options);
    const auto code = program.wait(exit_timeout);
    EXPECT_TRUE(code.has_value()) << "vek-service " << (words.empty() ? "" : words[0]) << " did not end";
    // The program has ended or used up its time by now, so a short wait is enough to show that it
    // left no line to read.
    EXPECT_EQ(program.readLine(std::chrono::milliseconds(100)), std::nullopt) << "no output expected";
    // A status cut to its low byte lies between 0 and 255, so -1 matches no expected code and a
    // run that timed out fails the caller's check too.
    return code.value_or(-1);
}

TEST(VekServiceProgram, TheWordsThatTakeOneArgumentEndWith801OnAnyOtherCount)
{
    TempFolder world;
    for (const std::string word : {"consent", "inputdialog", "pin", "openfolderdialog", "openfiledialog",
                                   "savefiledialog", "messagedialog", "clipboard"}) {
        // No argument and two arguments are the counts on either side of the single one these
        // words take.
        EXPECT_EQ(run({word}, world), low_byte(801)) << word;
        EXPECT_EQ(run({word, "7b7d", "extra"}, world), low_byte(801)) << word;
    }
    EXPECT_FALSE(std::filesystem::exists(world / "programdata")) << "nothing is set up for a refused call";
}

TEST(VekServiceProgram, WordsThatAreNotCommandWordsDoNothing)
{
    TempFolder world;
    // INSTALL differs from the working install word only in case, so matching is case-sensitive.
    // The last entry is one empty word, not an empty list, which keeps words[0] valid below.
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
    // Install does not create this folder itself: without it the call ends with ENOENT, as
    // InstallWithoutAUnitFolderFails shows.
    std::filesystem::create_directories(world / "units");
    const auto unit = world / "units" / "orvanta.service";

    EXPECT_EQ(run({"install"}, world), 0);
    const std::string text = orv::test::readFile(unit);
    EXPECT_NE(text.find("Description=Orvanta service\n"), std::string::npos) << text;
    // The unit names the program by its resolved absolute path in quotes, so the expected path is
    // made canonical before comparing.
    EXPECT_NE(text.find("ExecStart=\"" + std::filesystem::canonical(ORV_VEK_SERVICE_PATH).string() + "\"\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("WantedBy=multi-user.target"), std::string::npos) << text;

    // A second install fails in the service manager and ends with its error code.
    EXPECT_EQ(run({"install", "ignored"}, world), EEXIST);
    EXPECT_EQ(orv::test::readFile(unit), text);

    EXPECT_EQ(run({"uninstall"}, world), 0);
    EXPECT_FALSE(std::filesystem::exists(unit));
    // The unit is already gone, so a repeated uninstall reports ENOENT rather than success.
    EXPECT_EQ(run({"uninstall"}, world), ENOENT);
}

TEST(VekServiceProgram, InstallWithoutAUnitFolderFails)
{
    TempFolder world;
    EXPECT_EQ(run({"install"}, world), ENOENT);
}

void serve(ServiceProcess& service)
{
    service.start();
}

void stop(ServiceProcess& service)
{
    EXPECT_EQ(service.stop(), 0) << service.log();
}

// Counts the places where `part` begins in `text`, overlapping ones included, because the search
// resumes one character after each hit: "aa" is found twice in "aaa". An empty `part` would give
// text.size() + 1.
int count(const std::string& text, const std::string& part)
{
    int found = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++found;
    }
    return found;
}

// Each start opens a new log file (the one before rolls over), so each run's lines are its own.
TEST(VekServiceProgram, FirstStartCreatesTheCertificateAndLaterStartsRenewThenReuseIt)
{
    ServiceProcess service(ORV_VEK_SERVICE_PATH);
    serve(service);
    stop(service);
    // Read before the second start, which puts another certificate in its place.
    const std::string first = service.certificatePem();
    EXPECT_TRUE(std::filesystem::exists(service.dataFolder() / "keys" / "Orvanta%20Key.pem"));
    EXPECT_EQ(count(service.log(), "Generating private RSA key for key Orvanta Key"), 1) << service.log();

    // The first certificate has no identifier yet: the second start replaces it.
    serve(service);
    stop(service);
    const std::string second = service.certificatePem();
    EXPECT_NE(second, first);
    EXPECT_EQ(count(service.log(), "Creating SSL certificate"), 1) << service.log();

    serve(service);
    stop(service);
    EXPECT_EQ(service.certificatePem(), second);
    EXPECT_EQ(count(service.log(), "No new SSL certificate required"), 1) << service.log();
    EXPECT_EQ(count(service.log(), "Creating SSL certificate"), 0) << service.log();
}

TEST(VekServiceProgram, TheStartWritesTheFirefoxRecordOfItsPort)
{
    ServiceProcess service(ORV_VEK_SERVICE_PATH);
    const auto profile = service.home() / ".mozilla" / "firefox" / "abcd1234.default-release";
    // The profile has to exist before the service starts, since the record is written into it
    // during the start.
    std::filesystem::create_directories(profile);
    orv::test::writeFile(profile / "prefs.js", "// prefs\n");
    serve(service);
    stop(service);
    const std::string overrides = orv::test::readFile(profile / "cert_override.txt");
    // The leading newline ties the match to the start of a line and the tab ends the port, so port
    // 808 would not match a record for 8080. Exactly one such record may exist.
    EXPECT_EQ(count(overrides, "\nlocalhost:" + std::to_string(service.port()) + "\tOID.2.16.840.1.101.3.4.2.1\t"), 1)
        << overrides;
}

TEST(VekServiceProgram, StoredContainersWithAMissingOrChangedLibraryAreDroppedAtStart)
{
    ServiceProcess service(ORV_VEK_SERVICE_PATH);
    const auto library = service.dataFolder() / "plugins" / "kept" / "1.0.0" / "libkept.so";
    std::filesystem::create_directories(library.parent_path());
    orv::test::writeFile(library, "abc");
    const auto changed = service.dataFolder() / "plugins" / "changed" / "1.0.0" / "libchanged.so";
    std::filesystem::create_directories(changed.parent_path());
    // One byte differs from the "abc" whose SHA-256 is recorded for all three libraries, so this
    // file exists but fails its checksum. libgone.so is listed without ever being created.
    orv::test::writeFile(changed, "abd");
    // The service's own settings store writes the list, with its checksum.
    const std::string abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    {
        // Set before the registry is built, so that the list lands in the service's data folder.
        // The registry is a temporary that is gone at the end of its statement, and the block then
        // restores the environment before the service starts.
        orv::test::ScopedEnvironment data("ORV_PROGRAM_DATA", service.programData().string());
        orv::vek::VekRegistry(orv::vek::windows::service::createConfig(service.port(), "https://localhost", "",
                                                                       orv::vek::config::run_mode_t::server, 60))
            .storePluginFileInfos({{library.string(), abc, orv::vek::plugin::INSTALLED},
                                   {(service.dataFolder() / "plugins" / "gone" / "1.0.0" / "libgone.so").string(), abc,
                                    orv::vek::plugin::INSTALLED},
                                   {changed.string(), abc, orv::vek::plugin::INSTALLED}});
    }
    serve(service);
    stop(service);
    const std::string stored = orv::test::readFile(service.dataFolder() / "orv.json");
    // The intact library must stay listed; without this check, a start that dropped the whole list
    // would pass the two below.
    EXPECT_NE(stored.find("libkept.so"), std::string::npos) << stored;
    EXPECT_EQ(stored.find("libgone.so"), std::string::npos) << stored;
    EXPECT_EQ(stored.find("libchanged.so"), std::string::npos) << stored;
}

TEST(VekServiceProgram, SigtermStopsTheServiceWithExitCode0AndTheStopLogged)
{
    ServiceProcess service(ORV_VEK_SERVICE_PATH);
    serve(service);
    EXPECT_EQ(service.stop(), 0);
    const std::string log = service.log();
    EXPECT_NE(log.find("Starting in server mode on https://localhost:" + std::to_string(service.port())), std::string::npos)
        << log;
    EXPECT_NE(log.find("Service Orvanta service status: stopped (1)"), std::string::npos) << log;
}

// Pause ends the server's run and keeps the process; continue serves again with the same server.
TEST(VekServiceProgram, PauseAndContinueStopAndRestartTheServer)
{
    ServiceProcess service(ORV_VEK_SERVICE_PATH);
    serve(service);
    kill(service.pid(), SIGUSR1);
    // Continue is sent only after the pause is logged, so the two signals cannot overlap.
    ASSERT_TRUE(service.waitForLog("status: paused (7)")) << service.log();
    EXPECT_TRUE(service.running());
    kill(service.pid(), SIGUSR2);
    // The first such line comes from the start and the second from the continue; both are in one
    // log because the process never ended.
    ASSERT_TRUE(orv::test::waitUntil([&] { return count(service.log(), "Serving with the plug-ins") == 2; }))
        << service.log();
    EXPECT_EQ(count(service.log(), "Creating SSL certificate"), 1) << "continue does not set the service up again";
    stop(service);
}

// A service that cannot set itself up ends at once with a failure code instead of running on
// without serving.
TEST(VekServiceProgram, AStartThatFailsEndsTheProcessWithANonZeroExitCode)
{
    ServiceProcess service(ORV_VEK_SERVICE_PATH);
    const auto blocker = service.programData() / "blocker";
    // A regular file cannot hold entries, so creating the data folder beneath it fails whatever
    // the user's rights, even for root.
    orv::test::writeFile(blocker, "a file where the data folder's parent should be");
    service.setEnvironment("ORV_PROGRAM_DATA", blocker.string());
    service.launch();
    const auto code = service.wait(exit_timeout);
    // Stops the test here on a timeout, because the next line dereferences the exit code.
    ASSERT_TRUE(code.has_value());
    EXPECT_NE(*code, 0);
}

}  // namespace
