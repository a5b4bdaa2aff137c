/*
 * Turns a path's owner permission bits into an access mode, and a mode into its text. It reads the
 * permission bits alone and does not ask whether the current process is that owner.
 */
#include "vek/filex/AccessMode.hpp"

#include "framework/BasicException.hpp"
#include "vek/filex/VekFileExchangeConstants.hpp"

#include <iterator>
#include <boost/filesystem/operations.hpp>

namespace orv::vek::filex {

std::string access_mode_to_string(access_mode_t mode)
{
    const auto index = static_cast<std::int32_t>(mode);
    if (index < 0 || index >= static_cast<std::int32_t>(std::size(constants::access_mode_texts))) {
        FRAMEWORK_THROW(framework::InvalidArgumentException("Invalid access mode type"));
    }
    // The mode is the index, so the table must keep the enum's order.
    return constants::access_mode_texts[index];
}

access_mode_t get_access_mode(const boost::filesystem::path& path)
{
    namespace fs = boost::filesystem;
    // Raises for every error but "not found", which gives the status file_not_found.
    const fs::file_status status = fs::status(path);
    if (!fs::exists(status)) {
        return none;
    }
    const fs::perms perms = status.permissions();
    // Unknown permissions are a value with the bits set, which the tests below would take for read
    // and write.
    if (perms == fs::no_perms || perms == fs::perms_not_known) {
        return none;
    }
    // Compares the whole value: 0700 gives rwx, but 0755 goes on and gives rw. Likewise 0555 gives
    // rx, 0300 wx and 0100 none.
    if (perms == fs::owner_all) {
        return rwx;
    }
    const auto has = [perms](fs::perms bit) { return (perms & bit) != fs::no_perms; };
    if (has(fs::owner_read)) {
        return has(fs::owner_write) ? rw : has(fs::owner_exe) ? rx : r;
    }
    if (has(fs::owner_write)) {
        return has(fs::owner_exe) ? wx : w;
    }
    return none;
}

}  // namespace orv::vek::filex
