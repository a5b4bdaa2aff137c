#include "vek/filex/AccessMode.hpp"

#include "framework/BasicException.hpp"
#include "vek/filex/VekFileExchangeConstants.hpp"

#include <iterator>
#include <system_error>

namespace orv::vek::filex {

std::string access_mode_to_string(access_mode_t mode)
{
    const auto index = static_cast<std::int32_t>(mode);
    if (index < 0 || index >= static_cast<std::int32_t>(std::size(constants::access_mode_texts))) {
        FRAMEWORK_THROW(framework::InvalidArgumentException("Invalid access mode type"));
    }
    return constants::access_mode_texts[index];
}

access_mode_t get_access_mode(const std::filesystem::path& path)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error) {
        if (error == std::errc::no_such_file_or_directory) {
            return none;
        }
        throw fs::filesystem_error("Cannot read the status of the path", path, error);
    }
    if (!fs::exists(status)) {
        return none;
    }
    const fs::perms perms = status.permissions();
    if (perms == fs::perms::none || perms == fs::perms::unknown) {
        return none;
    }
    if (perms == fs::perms::owner_all) {
        return rwx;
    }
    const auto has = [perms](fs::perms bit) { return (perms & bit) != fs::perms::none; };
    if (has(fs::perms::owner_read)) {
        return has(fs::perms::owner_write) ? rw : has(fs::perms::owner_exec) ? rx : r;
    }
    if (has(fs::perms::owner_write)) {
        return has(fs::perms::owner_exec) ? wx : w;
    }
    return none;
}

}  // namespace orv::vek::filex
