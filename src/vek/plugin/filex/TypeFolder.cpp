/*
 * Ties each path a route touches to one root and one access mode. The constructors settle whose
 * rights apply, resolve turns a page's texts into a path below the root, and the remaining methods
 * act on such a path. These take the path as given and do not confine it again, so callers pass
 * only what resolve returned or the root itself.
 */
#include "vek/plugin/filex/TypeFolder.hpp"

#include "framework/filesystem/ConfinedPath.hpp"
#include "vek/filex/FileExchangeUtils.hpp"

#include <boost/filesystem/operations.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace orv::vek::plugin::filex {

namespace {

namespace fs = boost::filesystem;
using vek::filex::FileExchangeUtils;

// The status of a root; a failure raises for the mode.
struct stat root_status(const fs::path& root, vek::filex::access_mode_t mode)
{
    struct stat status {};
    if (::stat(root.c_str(), &status) != 0) {
        FileExchangeUtils::validateErrorCode(std::error_code(errno, std::generic_category()), mode);
    }
    return status;
}

}  // namespace

TypeFolder::TypeFolder(fs::path root, vek::filex::access_mode_t mode) : root_(std::move(root)), mode_(mode)
{
    // Outside a process of root, owner_ stays 0 and identity_ stays empty, so the process's own
    // rights decide.
    if (geteuid() != 0) {
        return;
    }
    // Read before the identity is switched, because the owner found here is the identity to take.
    const struct stat status = root_status(root_, mode_);
    if (status.st_uid == 0) {
        FileExchangeUtils::throwNoAccess(mode_);
    }
    owner_ = status.st_uid;
    identity_.emplace(status.st_uid, status.st_gid);
}

// identity_ stays empty here, since the thread already acts as the owner held by actingAs; that
// object must therefore live as long as this work.
TypeFolder::TypeFolder(fs::path root, vek::filex::access_mode_t mode, const TypeFolder& actingAs)
    : root_(std::move(root)), mode_(mode), owner_(actingAs.owner_)
{
    if (geteuid() == 0 && root_status(root_, mode_).st_uid != owner_) {
        FileExchangeUtils::throwNoAccess(mode_);
    }
}

fs::path TypeFolder::resolve(const std::vector<std::string>& texts) const
{
    const auto resolved = framework::filesystem::resolve_below(root_.string(), texts);
    if (!resolved) {
        FileExchangeUtils::throwNoAccess(mode_);
    }
    return resolved->string();
}

fs::path TypeFolder::resolve(const std::optional<fs::path>& relPath, const std::string& name) const
{
    return relPath ? resolve({relPath->string(), name}) : resolve({name});
}

bool TypeFolder::exists(const fs::path& path) const
{
    boost::system::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (fs::exists(status)) {
        return true;
    }
    // A missing path is a plain false, but a refused or failed lookup must not pass for "not
    // there".
    if (error && error != boost::system::errc::no_such_file_or_directory) {
        FileExchangeUtils::validateErrorCode(error, mode_);
    }
    return false;
}

void TypeFolder::requireExisting(const fs::path& path) const
{
    // When the lookup leaves no error for an absent path, the not-found code is put in its place,
    // so there is a cause to raise.
    boost::system::error_code error;
    if (!fs::exists(path, error)) {
        FileExchangeUtils::validateErrorCode(
            error ? error : boost::system::errc::make_error_code(boost::system::errc::no_such_file_or_directory), mode_);
    }
}

void TypeFolder::createFolders(const fs::path& folder) const
{
    // The outcome is checked for write access whatever mode_ holds, since creating folders is a
    // write.
    boost::system::error_code error;
    fs::create_directories(folder, error);
    FileExchangeUtils::validateErrorCode(error, vek::filex::w);
}

}  // namespace orv::vek::plugin::filex
