/*
 * Opens and locks the folders that certificate stores live in, and turns store or key names into
 * file names. open_folder hands out a raw descriptor that the caller must own; a StoreHandle
 * closes the one it is given. FileLock only borrows its descriptor, so it has to end before that
 * descriptor is closed.
 */
#include "windows/crypto/StoreHandle.hpp"

#include "framework/filesystem/StoredFiles.hpp"
#include "framework/logging/Log.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace windows::crypto::detail {

StoreHandle::~StoreHandle()
{
    // A destructor must not throw, so a failed close is only logged.
    if (::close(fd_) != 0) {
        const std::system_error failure(errno, std::system_category(), "Failed to close the certificate store.");
        FRAMEWORK_LOG_EXCEPTION(framework::logging::channel_framework, framework::logging::warning, failure);
    }
}

FileLock::FileLock(int fd, bool exclusive) : fd_(fd)
{
    // flock blocks until the lock is free. A signal can interrupt the wait with EINTR, which is no
    // failure, so the call is repeated.
    while (::flock(fd_, exclusive ? LOCK_EX : LOCK_SH) != 0) {
        if (errno != EINTR) {
            throw std::system_error(errno, std::system_category(), "flock");
        }
    }
}

FileLock::~FileLock()
{
    ::flock(fd_, LOCK_UN);
}

namespace {

// The folders above a store or key folder that a first start makes (the data folder, "stores").
constexpr mode_t parent_folder_mode = 0755;

}  // namespace

int open_folder(const std::filesystem::path& folder, mode_t mode)
{
    framework::filesystem::create_folders(folder.parent_path(), parent_folder_mode);
    // EEXIST is accepted because the folder usually exists already; if the name belongs to
    // something other than a folder, O_DIRECTORY makes the open below fail.
    if (::mkdir(folder.c_str(), mode) != 0 && errno != EEXIST) {
        throw std::system_error(errno, std::system_category(), "mkdir " + folder.string());
    }
    // O_NOFOLLOW refuses a symbolic link as the last path component. The mode is then checked and
    // set through this descriptor, so both act on the folder that was opened.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        throw std::system_error(errno, std::system_category(), "open " + folder.string());
    }
    // A folder made earlier, or under another umask, gets the mode it must have.
    struct stat info {};
    if (::fstat(fd, &info) != 0 || ((info.st_mode & 07777) != mode && ::fchmod(fd, mode) != 0)) {
        // Saved first, since close may overwrite errno.
        const int error = errno;
        ::close(fd);
        throw std::system_error(error, std::system_category(), "chmod " + folder.string());
    }
    return fd;
}

// The "%" itself is escaped too, so two different UTF-8 texts never give the same file name. For
// example "a b/%" becomes "a%20b%2F%25", and ".." becomes "%2E%2E". An empty name stays empty.
std::string safe_file_name(const std::wstring& name)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string safe;
    for (const char c : framework::logging::to_utf8(name)) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
            byte == '-' || byte == '_') {
            safe += c;
        } else {
            safe += '%';
            safe += digits[byte >> 4];
            safe += digits[byte & 0x0F];
        }
    }
    return safe;
}

}  // namespace windows::crypto::detail
