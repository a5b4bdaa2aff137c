/*
 * Writes a download under a temporary name and swaps it into place with one rename. The descriptor
 * and the temporary name are the state: the destructor closes and unlinks whatever commit has not
 * cleared.
 */
#include "vek/server/PartFile.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

namespace orv::vek::server {
namespace {

// Packages and card lists are no secret, and the users' agents read the card list.
constexpr mode_t downloaded_file_mode = 0644;

}  // namespace

PartFile::PartFile(const boost::filesystem::path& target) : target_(target)
{
    // A bare file name has no parent, hence "."; rename needs both names on one file system.
    const boost::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    const std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0) {
        throw std::system_error(errno, std::system_category(), "mkstemp " + pattern);
    }
    part_ = name.data();
}

PartFile::~PartFile()
{
    discard();
}

bool PartFile::write(const char* data, std::size_t size)
{
    // The system may take fewer bytes than offered, so the rest is offered again.
    while (size > 0 && fd_ >= 0) {
        const ssize_t written = ::write(fd_, data, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return fd_ >= 0;
}

bool PartFile::commit()
{
    if (fd_ < 0) {
        return false;
    }
    // mkostemp creates the file with mode 0600. The sync precedes the rename, so the target's name
    // never points at unsynced data.
    bool ok = ::fchmod(fd_, downloaded_file_mode) == 0 && ::fsync(fd_) == 0;
    ok = ::close(fd_) == 0 && ok;
    fd_ = -1;
    ok = ok && ::rename(part_.c_str(), target_.c_str()) == 0;
    if (!ok) {
        discard();
        return false;
    }
    // An empty name leaves the destructor nothing to unlink.
    part_.clear();
    return true;
}

void PartFile::discard() noexcept
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!part_.empty()) {
        ::unlink(part_.c_str());
        part_.clear();
    }
}

}  // namespace orv::vek::server
