/*
 * Checks which folders, user name and host name the platform layer reports. The first two tests
 * set or unset the environment variables they depend on and expect different answers from the same
 * functions, so those functions must not cache an earlier result. The last test takes its expected
 * values from the password database.
 */
#include "framework/platform/KnownFolders.hpp"

#include "support/ScopedEnvironment.hpp"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;
namespace platform = framework::platform;
using orv::test::ScopedEnvironment;

TEST(KnownFolders, SettingsOverrideTheDefaults)
{
    ScopedEnvironment data("ORV_PROGRAM_DATA", "/srv/data");
    ScopedEnvironment homes("ORV_HOMES_DIR", "/srv/homes");
    ScopedEnvironment config("XDG_CONFIG_HOME", "/srv/config");
    ScopedEnvironment tmp("TMPDIR", "/srv/tmp");
    ScopedEnvironment authorities("ORV_CA_CERTIFICATES_DIR", "/srv/authorities");
    ScopedEnvironment update("ORV_CA_UPDATE_COMMAND", "/srv/update");
    EXPECT_EQ(platform::system_authorities_folder(), fs::path("/srv/authorities"));
    EXPECT_EQ(platform::system_authorities_update_command(), "/srv/update");
    EXPECT_EQ(platform::common_app_data_folder(), fs::path("/srv/data"));
    // This folder is derived from the program data folder, so overriding that one moves it too.
    EXPECT_EQ(platform::orvanta_data_folder(), fs::path("/srv/data/MRD/Orvanta"));
    EXPECT_EQ(platform::homes_folder(), fs::path("/srv/homes"));
    EXPECT_EQ(platform::user_app_data_folder(), fs::path("/srv/config"));
    EXPECT_EQ(platform::temp_folder(), fs::path("/srv/tmp"));
}

TEST(KnownFolders, DefaultsFollowTheUser)
{
    ScopedEnvironment data("ORV_PROGRAM_DATA", std::nullopt);
    ScopedEnvironment dataHome("XDG_DATA_HOME", "/srv/xdg");
    ScopedEnvironment homes("ORV_HOMES_DIR", std::nullopt);
    ScopedEnvironment tmp("TMPDIR", std::nullopt);
    ScopedEnvironment authorities("ORV_CA_CERTIFICATES_DIR", std::nullopt);
    ScopedEnvironment update("ORV_CA_UPDATE_COMMAND", std::nullopt);
    EXPECT_EQ(platform::system_authorities_folder(), fs::path("/usr/local/share/ca-certificates"));
    EXPECT_EQ(platform::system_authorities_update_command(), "update-ca-certificates");
    // Root gets the system-wide folder and other users their XDG data folder, so the test holds
    // under either kind of account.
    EXPECT_EQ(platform::common_app_data_folder(), geteuid() == 0 ? fs::path("/var/lib") : fs::path("/srv/xdg"));
    EXPECT_EQ(platform::homes_folder(), fs::path("/home"));
    EXPECT_EQ(platform::temp_folder(), fs::path("/tmp"));
    // Ties the test to the name of its own executable; renaming the test program breaks this line.
    EXPECT_EQ(platform::executable_path().filename(), "framework-tests");
    EXPECT_FALSE(platform::user_name().empty());
    EXPECT_FALSE(platform::computer_name().empty());
}

// Another part of the process may hold getpwuid's shared static entry: looking up this
// process's user must not overwrite it (on another thread the same overwrite is a race).
TEST(KnownFolders, TheUserIsLookedUpWithoutTouchingTheSharedPasswordEntry)
{
    const passwd* self = getpwuid(geteuid());
    ASSERT_NE(self, nullptr);
    // Name and home are copied into strings because the later password lookups may overwrite the
    // entry that self points to.
    const std::string name = self->pw_name;
    const fs::path home = self->pw_dir;
    std::optional<uid_t> other;
    // Finds a user with another uid. If the shared entry held this process's own user, an
    // overwrite would store the same values and go unnoticed.
    setpwent();
    while (const passwd* entry = getpwent()) {
        if (entry->pw_uid != geteuid()) {
            other = entry->pw_uid;
            break;
        }
    }
    endpwent();
    if (!other) {
        GTEST_SKIP() << "the password database holds no other user";
    }

    // Kept on purpose as a pointer into the shared entry, so that the last check sees what the
    // calls in between did to it.
    const passwd* held = getpwuid(*other);
    ASSERT_NE(held, nullptr);
    const std::string heldName = held->pw_name;
    // A false HOME shows that the profile folder comes from the password database and not from
    // this variable.
    ScopedEnvironment homeVariable("HOME", "/not-the-home");
    EXPECT_EQ(platform::user_name(), name);
    EXPECT_EQ(platform::user_profile_folder(), home);
    EXPECT_EQ(held->pw_name, heldName);
}

}  // namespace
