/*
 * Compares the reported system name, architecture and version with what uname says on the machine
 * that runs the tests. Two detail functions are then tested on fixed input: one reads an
 * os-release file into a map, the other joins such a map and a kernel release into one line of
 * text.
 */
#include "framework/sysinfo/SystemInfo.hpp"

#include "support/TempFolder.hpp"

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <map>
#include <string>

namespace {

namespace sysinfo = framework::sysinfo;

utsname machine()
{
    // Zero-initialised, so a failed uname leaves empty strings to compare; EXPECT_EQ does not end
    // the test.
    utsname names{};
    EXPECT_EQ(uname(&names), 0);
    return names;
}

TEST(SystemInfo, ReportsTheRunningLinuxKernelAndArchitecture)
{
    const utsname names = machine();
    EXPECT_EQ(sysinfo::getOsName(), "Linux");
    EXPECT_EQ(sysinfo::getPlatform(), std::string("linux-") + names.machine);
    EXPECT_EQ(sysinfo::getArchitecture(), names.machine);

    const std::string version = sysinfo::getOsVersion();
    const std::string suffix = std::string(" (") + names.release + ")";
    // This has to be an ASSERT: with a version shorter than the suffix, the unsigned subtraction
    // below would wrap and substr would throw.
    ASSERT_GT(version.size(), suffix.size());
    EXPECT_EQ(version.substr(version.size() - suffix.size()), suffix);
    const auto osRelease = sysinfo::detail::read_os_release("/etc/os-release");
    if (osRelease.count("NAME") != 0) {
        // rfind with position 0 can match at the start alone, which makes it a prefix test.
        EXPECT_EQ(version.rfind(osRelease.at("NAME"), 0), 0u) << version;
    }
}

TEST(SystemInfo, ReadsOsReleaseQuotingAndSkipsComments)
{
    orv::test::TempFolder folder;
    // Single and double quotes are removed, and inside double quotes a backslash before a quote, a
    // backslash or a dollar sign is dropped. $HOME stays plain text, blanks after the closing
    // quote are ignored, and a line without "=" is skipped.
    orv::test::writeFile(folder / "os-release",
                         "# comment=ignored\n"
                         "NAME=\"Debian GNU/Linux\"\n"
                         "VERSION_ID='12'\n"
                         "PRETTY_NAME=\"Say \\\"hi\\\" \\\\ \\$HOME\"  \n"
                         "ID=debian\n"
                         "\n"
                         "BROKEN LINE\n");
    const std::map<std::string, std::string> expected{{"NAME", "Debian GNU/Linux"},
                                                      {"VERSION_ID", "12"},
                                                      {"PRETTY_NAME", "Say \"hi\" \\ $HOME"},
                                                      {"ID", "debian"}};
    EXPECT_EQ(sysinfo::detail::read_os_release(folder / "os-release"), expected);
    // An unreadable file yields an empty map, not an exception.
    EXPECT_TRUE(sysinfo::detail::read_os_release(folder / "missing").empty());
}

TEST(SystemInfo, VersionTextFromOsReleaseFields)
{
    using fields = std::map<std::string, std::string>;
    // NAME is preferred, followed by VERSION_ID if there is one; PRETTY_NAME is used when NAME is
    // absent, so "bookworm" does not appear in the first result. With neither, the name is
    // "Unknown". An empty kernel release makes the whole text "Unknown", even when NAME is known.
    const struct {
        fields osRelease;
        std::string kernel;
        std::string expected;
    } cases[] = {
        {{{"NAME", "Debian GNU/Linux"}, {"VERSION_ID", "12"}, {"PRETTY_NAME", "Debian GNU/Linux 12 (bookworm)"}},
         "6.1.0-18-amd64",
         "Debian GNU/Linux 12 (6.1.0-18-amd64)"},
        // A rolling release has no VERSION_ID.
        {{{"NAME", "Arch Linux"}}, "6.9.1", "Arch Linux (6.9.1)"},
        {{{"PRETTY_NAME", "Debian GNU/Linux trixie/sid"}}, "6.8", "Debian GNU/Linux trixie/sid (6.8)"},
        {{}, "6.1.0", "Unknown (6.1.0)"},
        {{{"NAME", "Debian GNU/Linux"}}, "", "Unknown"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sysinfo::detail::os_version_text(c.osRelease, c.kernel), c.expected);
    }
}

}  // namespace
