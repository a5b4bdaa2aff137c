#include "framework/platform/KnownFolders.hpp"

#include "support/ScopedEnvironment.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <optional>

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
    EXPECT_EQ(platform::common_app_data_folder(), fs::path("/srv/data"));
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
    EXPECT_EQ(platform::common_app_data_folder(), geteuid() == 0 ? fs::path("/var/lib") : fs::path("/srv/xdg"));
    EXPECT_EQ(platform::homes_folder(), fs::path("/home"));
    EXPECT_EQ(platform::temp_folder(), fs::path("/tmp"));
    EXPECT_EQ(platform::executable_path().filename(), "framework-tests");
    EXPECT_FALSE(platform::user_name().empty());
    EXPECT_FALSE(platform::computer_name().empty());
}

}  // namespace
