#include "framework/platform/KnownFolders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <vector>

namespace framework::platform {
namespace {

namespace fs = std::filesystem;

const char* environment(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

const passwd* effective_user()
{
    return getpwuid(geteuid());
}

fs::path home_folder()
{
    if (const passwd* user = effective_user(); user && user->pw_dir && *user->pw_dir) {
        return user->pw_dir;
    }
    if (const char* home = environment("HOME")) {
        return home;
    }
    return "/";
}

}  // namespace

fs::path common_app_data_folder()
{
    if (const char* programData = environment("ORV_PROGRAM_DATA")) {
        return programData;
    }
    if (geteuid() == 0) {
        return "/var/lib";
    }
    if (const char* dataHome = environment("XDG_DATA_HOME")) {
        return dataHome;
    }
    return home_folder() / ".local" / "share";
}

fs::path orvanta_data_folder()
{
    return common_app_data_folder() / "MRD" / "Orvanta";
}

fs::path user_app_data_folder()
{
    if (const char* configHome = environment("XDG_CONFIG_HOME")) {
        return configHome;
    }
    return home_folder() / ".config";
}

fs::path user_profile_folder()
{
    return home_folder();
}

fs::path homes_folder()
{
    if (const char* homes = environment("ORV_HOMES_DIR")) {
        return homes;
    }
    return "/home";
}

fs::path temp_folder()
{
    if (const char* tmp = environment("TMPDIR")) {
        return tmp;
    }
    return "/tmp";
}

fs::path executable_path()
{
    return fs::read_symlink("/proc/self/exe");
}

std::string user_name()
{
    if (const passwd* user = effective_user(); user && user->pw_name) {
        return user->pw_name;
    }
    return std::to_string(geteuid());
}

std::string computer_name()
{
    std::vector<char> name(HOST_NAME_MAX + 1, '\0');
    if (gethostname(name.data(), name.size() - 1) != 0) {
        return "";
    }
    return name.data();
}

}  // namespace framework::platform
