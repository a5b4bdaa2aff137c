/*
 * Installs and removes services as systemd unit files and checks the text written, the escaping,
 * and the error for input that is refused. The fixture points ORV_SYSTEMD_UNIT_DIR at a temporary
 * folder, so the units land there and not in the system's folder. expectFailure compares both the
 * message, which tells the step that failed, and the errno value, which tells why.
 */
#include "windows/service/WindowsServiceException.hpp"
#include "windows/service/WindowsServiceInstaller.hpp"

#include "support/ScopedEnvironment.hpp"
#include "support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

namespace svc = windows::service;
using svc::WindowsServiceInstaller;

// A temporary unit folder named by $ORV_SYSTEMD_UNIT_DIR for the test's duration.
class UnitFolder : public ::testing::Test {
protected:
    std::filesystem::path unit(const std::string& name) const { return folder_ / (name + ".service"); }

    orv::test::TempFolder folder_;
    // Must follow folder_, whose path it reads when it is constructed.
    orv::test::ScopedEnvironment unitDir_{"ORV_SYSTEMD_UNIT_DIR", folder_.path().string()};
};

// Catches WindowsServiceException alone; another type leaves the helper and GoogleTest fails the
// test for it.
template <class Action>
void expectFailure(Action action, const std::string& message, int value)
{
    try {
        action();
        ADD_FAILURE() << "no exception, expected " << message;
    } catch (const svc::WindowsServiceException& e) {
        EXPECT_EQ(e.what(), message);
        EXPECT_EQ(e.code().value(), value) << message;
    }
}

TEST_F(UnitFolder, InstallWritesAnAutomaticUnitWithTheQuotedProgramAndUninstallRemovesIt)
{
    EXPECT_EQ(WindowsServiceInstaller::unitFolder(), folder_.path());
    WindowsServiceInstaller::installService("orv", "/opt/orv/vek-service", "Orvanta service");
    EXPECT_EQ(orv::test::readFile(unit("orv")),
              "[Unit]\n"
              "Description=Orvanta service\n"
              "\n"
              "[Service]\n"
              "Type=simple\n"
              "ExecStart=\"/opt/orv/vek-service\"\n"
              "Restart=on-failure\n"
              "LimitNOFILE=65536\n"
              "\n"
              "[Install]\n"
              "WantedBy=multi-user.target\n");
    WindowsServiceInstaller::uninstallService("orv");
    EXPECT_FALSE(std::filesystem::exists(unit("orv")));
}

TEST_F(UnitFolder, ProgramPathAndDescriptionAreEscapedForSystemd)
{
    // Without the C++ escapes the path is /opt/my "orv"\100%/$HOME/vek. Quotes and backslashes get
    // a backslash, and % and $ are doubled, since systemd would otherwise expand them as
    // specifiers and variables. In the description % is doubled as well.
    WindowsServiceInstaller::installService("orv", "/opt/my \"orv\"\\100%/$HOME/vek", "100% sure");
    const auto lines = orv::test::readLines(unit("orv"));
    // Indexes count from 0 and include the blank line: 1 is Description, 5 is ExecStart.
    EXPECT_EQ(lines.at(1), "Description=100%% sure");
    EXPECT_EQ(lines.at(5), R"(ExecStart="/opt/my \"orv\"\\100%%/$$HOME/vek")");
}

TEST_F(UnitFolder, DefaultFolderIsTheSystemUnitFolder)
{
    // Hides the fixture's value within this test, so the built-in default shows.
    const orv::test::ScopedEnvironment unset("ORV_SYSTEMD_UNIT_DIR", std::nullopt);
    EXPECT_EQ(WindowsServiceInstaller::unitFolder(), "/etc/systemd/system");
}

TEST_F(UnitFolder, InstallRefusesWhatWouldBreakOrLeaveTheUnit)
{
    WindowsServiceInstaller::installService("orv", "/opt/orv/vek-service", "Orvanta service");
    const std::string original = orv::test::readFile(unit("orv"));
    // Refused are a name already installed, names that are empty or contain a slash, a relative
    // program path, and line breaks, which would add lines of their own to the unit. A bad
    // description has its own message.
    const struct {
        std::string name, path, description, message;
        int value;
    } cases[] = {
        {"orv", "/opt/other", "Other", "Failed to create the service.", EEXIST},
        {"../escape", "/opt/orv", "d", "Failed to create the service.", EINVAL},
        {"a/b", "/opt/orv", "d", "Failed to create the service.", EINVAL},
        {"", "/opt/orv", "d", "Failed to create the service.", EINVAL},
        {"relative", "vek-service", "d", "Failed to create the service.", EINVAL},
        {"two-lines", "/opt/orv\nExecStartPre=/bin/evil", "d", "Failed to create the service.", EINVAL},
        {"bad-description", "/opt/orv", "Orvanta\n[Service]\nUser=root", "Failed to update the service description.",
         EINVAL},
    };
    for (const auto& c : cases) {
        expectFailure([&] { WindowsServiceInstaller::installService(c.name, c.path, c.description); }, c.message,
                      c.value);
    }
    EXPECT_EQ(orv::test::readFile(unit("orv")), original);
    // One entry is left, the first unit: a refused install must not leave a partial file behind,
    // even when the description is what fails.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.path()), {}), 1);
}

TEST_F(UnitFolder, MissingUnitOrFolderIsReported)
{
    expectFailure([] { WindowsServiceInstaller::uninstallService("orv"); }, "Failed to open the service.", ENOENT);
    // The name is checked before the file is looked for, hence EINVAL and not ENOENT.
    expectFailure([] { WindowsServiceInstaller::uninstallService("../orv"); }, "Failed to open the service.", EINVAL);
    // With the folder itself missing, install and uninstall both fail one step earlier, with the
    // message about the service manager.
    const orv::test::ScopedEnvironment missing("ORV_SYSTEMD_UNIT_DIR", (folder_ / "missing").string());
    expectFailure([] { WindowsServiceInstaller::installService("orv", "/opt/orv", "d"); },
                  "Failed to open the service manager.", ENOENT);
    expectFailure([] { WindowsServiceInstaller::uninstallService("orv"); }, "Failed to open the service manager.",
                  ENOENT);
}

}  // namespace
