/*
 * Reads a library's id and version from the folders it lies in and checks its content against the
 * recorded hash. Nothing is cached: each check hashes the file again.
 */
#include "vek/core/records/PluginFileInfo.hpp"

#include "openssl-wrapper/hash/SslHash.hpp"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/filesystem/operations.hpp>

namespace orv::vek::plugin {
namespace {

// The name of a folder of the path; nothing for the root or an empty path.
std::string folder_name(const boost::filesystem::path& folder)
{
    // Without this test the root would give "/" as its name.
    return folder.has_relative_path() ? folder.filename().string() : std::string();
}

}  // namespace

PluginFileInfo::PluginFileInfo(boost::filesystem::path path, std::string hash, plugin_status_t status)
    : hash(std::move(hash)), path(std::move(path)), status(status)
{
}

std::string PluginFileInfo::id() const
{
    // For plugins/foo/1.2.3/lib.so the grandparent gives "foo" and version() gives "1.2.3".
    return folder_name(path.parent_path().parent_path());
}

std::string PluginFileInfo::version() const
{
    return folder_name(path.parent_path());
}

bool PluginFileInfo::hasValidHash() const
{
    return hasValidHash(path);
}

bool PluginFileInfo::hasValidHash(const boost::filesystem::path& file) const
{
    if (!boost::filesystem::exists(file)) {
        return false;
    }
    const auto digest = openssl::hash<openssl::digest_t::sha256>(openssl::Digest<2>(), file);
    // The digest is turned into hexadecimal text because `hash` is text; letter case does not
    // matter here.
    return boost::iequals(framework::memory::ByteBuffer(digest.begin(), digest.end()).toHexString(), hash);
}

bool operator==(const PluginFileInfo& left, const PluginFileInfo& right)
{
    // Stricter than hasValidHash: "AB" and "ab" fit the same file, yet make two records unequal.
    return left.hash == right.hash && left.path == right.path && left.status == right.status;
}

bool operator!=(const PluginFileInfo& left, const PluginFileInfo& right)
{
    return !(left == right);
}

}  // namespace orv::vek::plugin
