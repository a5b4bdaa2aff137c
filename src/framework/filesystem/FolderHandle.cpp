/*
 * Reads, lists and writes the entries of one folder through a descriptor that stays open, so that
 * renaming or swapping a part of the folder's path later does not change which folder is used. The
 * public constructor resolves a path once; openFolder steps down one level from fd_ and gives a
 * new handle with its own descriptor. Methods that take an entry name check it before any system
 * call. Absence is an empty optional, while other failures go through folder_error with the path
 * and the errno value. A moved-from handle holds -1 and must not be used for lookups.
 */
#include "framework/filesystem/FolderHandle.hpp"

#include "framework/filesystem/ConfinedPath.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace framework::filesystem {
namespace {

[[noreturn]] void folder_error(const char* message, const std::filesystem::path& path, int error)
{
    FRAMEWORK_THROW(FolderException(message) << tag<FolderException::path_tag>(path.string())
                                             << tag<FolderException::system_error_tag>(
                                                    std::error_code(error, std::generic_category())));
}

// Goes before each lookup by name, because openat ignores the folder's descriptor when the name is
// an absolute path. A refused name raises FolderException with EINVAL.
void require_plain_name(const std::string& name, const std::filesystem::path& folder)
{
    if (!is_plain_name(name)) {
        folder_error("Not a plain file name.", folder / name, EINVAL);
    }
}

}  // namespace

FolderHandle::FolderHandle(const std::filesystem::path& path) : path_(path)
{
    fd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
        folder_error("Cannot open the folder.", path, errno);
    }
}

FolderHandle::FolderHandle(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}

FolderHandle::~FolderHandle()
{
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

FolderHandle::FolderHandle(FolderHandle&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_))
{
    // Without this both destructors would close the same number, which by then may belong to an
    // unrelated file.
    other.fd_ = -1;
}

FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        other.fd_ = -1;
    }
    return *this;
}

// Asks the descriptor, not the path, so the answer is about the opened folder even if its path now
// names another one.
struct stat FolderHandle::status() const
{
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
        folder_error("Cannot read the folder status.", path_, errno);
    }
    return info;
}

std::optional<FolderHandle> FolderHandle::openFolder(const std::string& name) const
{
    require_plain_name(name, path_);
    const int fd = ::openat(fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // With O_NOFOLLOW and O_DIRECTORY a link in the last place fails with ELOOP or ENOTDIR, so
        // a link, a plain file and a missing entry all come back as nullopt.
        if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) {
            return std::nullopt;
        }
        folder_error("Cannot open the folder.", path_ / name, errno);
    }
    return FolderHandle(fd, path_ / name);
}

std::optional<struct stat> FolderHandle::entryStatus(const std::string& name) const
{
    require_plain_name(name, path_);
    struct stat info {};
    if (::fstatat(fd_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        folder_error("Cannot read the file status.", path_ / name, errno);
    }
    return info;
}

std::vector<std::string> FolderHandle::entries() const
{
    // fdopendir takes the descriptor over, so it gets a duplicate.
    const int fd = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Once fdopendir succeeds the descriptor belongs to the listing and closedir closes it; only
    // when it fails is it closed by hand below, with errno saved first because close may change
    // it.
    DIR* listing = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (listing == nullptr) {
        const int error = errno;
        if (fd >= 0) {
            ::close(fd);
        }
        folder_error("Cannot list the folder.", path_, error);
    }
    std::vector<std::string> names;
    // readdir returns null both at the end and on an error, and only errno tells them apart, so it
    // must be zero beforehand.
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    const int error = errno;
    ::closedir(listing);
    if (error != 0) {
        folder_error("Cannot list the folder.", path_, error);
    }
    return names;
}

std::optional<OpenedFile> FolderHandle::openRegularFile(const std::string& name) const
{
    require_plain_name(name, path_);
    // O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO; the type check
    // below then turns it away.
    const int fd = ::openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ELOOP) {
            return std::nullopt;
        }
        folder_error("Cannot open the file.", path_ / name, errno);
    }
    // Owns the descriptor during the checks, so the early return closes it; release() then hands
    // it to the result, which carries the real size.
    OpenedFile file(fd, 0);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    return OpenedFile(file.release(), static_cast<std::uint64_t>(info.st_size));
}

// Unlike openRegularFile, only a missing entry gives nullopt: a link fails the open with ELOOP and
// raises, as does any entry that is not a regular file.
std::optional<std::string> FolderHandle::readFile(const std::string& name) const
{
    require_plain_name(name, path_);
    const int fd = ::openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        folder_error("Cannot open the file.", path_ / name, errno);
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        folder_error("Not a regular file.", path_ / name, EINVAL);
    }
    std::string content;
    char buffer[4096];
    // Reads until read returns 0 instead of relying on st_size, so a file that grows or shrinks
    // meanwhile is still read to its end.
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            folder_error("Cannot read the file.", path_ / name, errno);
        }
        if (got == 0) {
            return content;
        }
        content.append(buffer, static_cast<std::size_t>(got));
    }
}

void FolderHandle::writeFileAtomically(const std::string& name, const std::string& content,
                                       std::optional<mode_t> mode, std::optional<std::pair<uid_t, gid_t>> owner) const
{
    require_plain_name(name, path_);
    detail::write_file_atomically_at(fd_, path_ / name, content, mode, owner);
}

}  // namespace framework::filesystem
