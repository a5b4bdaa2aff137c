/*
 * Finds folders, names and one command from environment variables, the password database and fixed
 * defaults. The folder lookups mostly prefer a non-empty variable and then fall back, but the home
 * folder asks the password database before HOME. Results are not cached and no folder is created,
 * so a returned path need not exist.
 */
#include "framework/platform/KnownFolders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <vector>

namespace framework::platform {
namespace {

namespace fs = std::filesystem;

// Treats an empty variable as unset. The pointer refers to the environment itself, so callers copy
// the value at once.
const char* environment(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

struct UserEntry {
    std::string name;
    std::string home;
};

// Where sysconf gives no size for an entry, the buffer starts here and doubles on ERANGE,
// up to the last bound.
constexpr std::size_t default_entry_buffer = 1024;
constexpr std::size_t max_entry_buffer = 1 << 20;

// The password database entry of the effective user, copied out of a buffer of this call's
// own: getpwuid's shared static entry would be overwritten by a lookup on another thread.
std::optional<UserEntry> effective_user()
{
    const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : default_entry_buffer);
    for (;;) {
        passwd entry{};
        passwd* found = nullptr;
        const int error = getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found);
        if (error == EINTR) {
            continue;
        }
        // The size is tested before doubling, so a buffer of 1024 bytes can grow tenfold by
        // doubling up to exactly 1048576; ERANGE at that size gives up.
        if (error == ERANGE && buffer.size() < max_entry_buffer) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // No error with a null result means that the user id has no entry, which is possible in a
        // container.
        if (error != 0 || found == nullptr) {
            return std::nullopt;
        }
        // The entry's strings point into the local buffer, so they must be copied before it goes
        // away.
        return UserEntry{entry.pw_name ? entry.pw_name : "", entry.pw_dir ? entry.pw_dir : ""};
    }
}

// The database comes first because HOME may still name another user's folder after a change of
// user. The root folder is the last resort, so the result is never empty.
fs::path home_folder()
{
    if (const std::optional<UserEntry> user = effective_user(); user && !user->home.empty()) {
        return user->home;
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
    // Tested before XDG_DATA_HOME, so for root that variable has no effect.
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

fs::path system_authorities_folder()
{
    if (const char* folder = environment("ORV_CA_CERTIFICATES_DIR")) {
        return folder;
    }
    return "/usr/local/share/ca-certificates";
}

std::string system_authorities_update_command()
{
    if (const char* command = environment("ORV_CA_UPDATE_COMMAND")) {
        return command;
    }
    return "update-ca-certificates";
}

fs::path temp_folder()
{
    if (const char* tmp = environment("TMPDIR")) {
        return tmp;
    }
    return "/tmp";
}

// Raises std::filesystem::filesystem_error when the link cannot be read, for example without
// /proc.
fs::path executable_path()
{
    return fs::read_symlink("/proc/self/exe");
}

// Falls back to the numeric id as text, such as "1000", when the user has no named entry.
std::string user_name()
{
    if (const std::optional<UserEntry> user = effective_user(); user && !user->name.empty()) {
        return user->name;
    }
    return std::to_string(geteuid());
}

std::string computer_name()
{
    // gethostname may leave a cut-off name unterminated. It is told of one byte fewer than the
    // buffer has, so the last zero survives.
    std::vector<char> name(HOST_NAME_MAX + 1, '\0');
    if (gethostname(name.data(), name.size() - 1) != 0) {
        return "";
    }
    return name.data();
}

}  // namespace framework::platform
