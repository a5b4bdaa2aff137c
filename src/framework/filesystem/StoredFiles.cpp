/*
 * Helpers for files kept on disk: one renames an unusable file to a free name in the same folder,
 * the other builds a chain of folders with a set mode.
 */
#include "framework/filesystem/StoredFiles.hpp"

#include "framework/logging/Log.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <ctime>
#include <system_error>

namespace framework::filesystem {
namespace {

// UTC and a fixed order from year to second make the names sort by time.
std::string utc_stamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    ::gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
    return text;
}

}  // namespace

std::optional<std::filesystem::path> set_aside(const std::filesystem::path& stored, const std::string& why)
{
    using logging::channel_framework;
    using logging::error;
    const std::string base = stored.filename().string() + ".damaged-" + utc_stamp();
    std::filesystem::path aside = stored.parent_path() / base;
    // Two in the same second keep both.
    for (int n = 2; std::filesystem::symlink_status(aside).type() != std::filesystem::file_type::not_found; ++n) {
        aside = stored.parent_path() / (base + "-" + std::to_string(n));
    }
    std::error_code failure;
    // The error_code form reports a failed rename instead of throwing, so it can be logged and
    // returned as nullopt.
    std::filesystem::rename(stored, aside, failure);
    if (failure) {
        FRAMEWORK_LOG(channel_framework, error,
                      "The stored file " << stored << " cannot be used (" << why << ") and could not be moved aside: "
                                         << failure.message());
        return std::nullopt;
    }
    FRAMEWORK_LOG(channel_framework, error,
                  "The stored file " << stored << " cannot be used (" << why << "); it is kept as " << aside
                                     << " and made anew");
    return aside;
}

void create_folders(const std::filesystem::path& folder, mode_t mode)
{
    if (folder.empty() || std::filesystem::is_directory(folder)) {
        return;
    }
    // Parents come first: for "a/b" with neither present, "a" is made and then "a/b". The
    // recursion ends at an existing folder or at the empty parent of a relative path.
    create_folders(folder.parent_path(), mode);
    if (::mkdir(folder.c_str(), mode) != 0) {
        if (errno == EEXIST) {
            return;  // made by another process meanwhile
        }
        throw std::filesystem::filesystem_error("cannot create the folder", folder,
                                                std::error_code(errno, std::generic_category()));
    }
    // mkdir applies the umask.
    if (::chmod(folder.c_str(), mode) != 0) {
        throw std::filesystem::filesystem_error("cannot set the mode of the folder", folder,
                                                std::error_code(errno, std::generic_category()));
    }
}

}  // namespace framework::filesystem
