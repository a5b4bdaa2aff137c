/*
 * Writes files under a temporary name beside the target and renames them into place, and builds
 * copying and moving on top of that. A PendingFile is created, filled with write or copyFrom,
 * optionally given its mode, then committed. The first failure closes and unlinks the temporary
 * file and is kept in error_; later calls then return false without touching the disk. A non-empty
 * temporary_ means there is still a file to remove, so commit clears it after the rename.
 */
#include "framework/filesystem/PendingFile.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>

namespace framework::filesystem {

namespace {

// Attempts at a free temporary name before giving up (a clash is already unlikely).
constexpr int temporary_name_attempts = 16;
// Bytes handed to one sendfile call.
constexpr std::size_t copy_chunk = 1 << 20;

std::string random_suffix()
{
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string suffix(12, '0');
    for (char& c : suffix) {
        // sizeof counts the terminating NUL, so 37 - 1 = 36 keeps the index within 0 to 35.
        c = digits[generator() % (sizeof(digits) - 1)];
    }
    return suffix;
}

std::error_code system_error(int error) { return std::error_code(error, std::generic_category()); }

// The open file of a regular file to copy, or the error for anything else.
int open_regular(const std::filesystem::path& source, struct stat& status, std::error_code& error)
{
    const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = system_error(errno);
        return -1;
    }
    // Checked on the open descriptor, so the type and mode belong to the very file that is copied.
    if (::fstat(fd, &status) != 0) {
        error = system_error(errno);
    } else if (S_ISDIR(status.st_mode)) {
        error = system_error(EISDIR);
    } else if (!S_ISREG(status.st_mode)) {
        error = system_error(ENOTSUP);
    }
    if (error) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::error_code copy_file(const std::filesystem::path& source, const std::filesystem::path& target, bool replace)
{
    struct stat status {};
    std::error_code error;
    const int fd = open_regular(source, status, error);
    if (fd < 0) {
        return error;
    }
    PendingFile copy(target, status.st_mode & 0777);
    // The umask cut the mode at creation: for a source of 0666 and a umask of 022 the file starts
    // as 0644, and setMode brings back 0666. If creation failed, copyFrom returns false and
    // error() still holds that failure.
    if (copy.copyFrom(fd) && copy.setMode(status.st_mode & 0777)) {
        copy.commit(replace);
    }
    ::close(fd);
    return copy.error();
}

}  // namespace

PendingFile::PendingFile(std::filesystem::path target, mode_t mode) : target_(std::move(target))
{
    const std::string prefix = "." + target_.filename().string() + ".";
    for (int attempt = 0; attempt < temporary_name_attempts && fd_ < 0; ++attempt) {
        temporary_ = target_.parent_path() / (prefix + random_suffix());
        fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        // Only a name clash is worth another random name; any other error would repeat.
        if (fd_ < 0 && errno != EEXIST) {
            break;
        }
    }
    if (fd_ < 0) {
        error_ = system_error(errno);
        // Cleared so that discard() cannot unlink a file of that name which this object did not
        // create.
        temporary_.clear();
    }
}

PendingFile::~PendingFile() { discard(); }

bool PendingFile::fail(int error)
{
    // Keeps the first cause. The constant false result lets callers write "return fail(errno)".
    if (!error_) {
        error_ = system_error(error);
    }
    discard();
    return false;
}

void PendingFile::discard() noexcept
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
}

bool PendingFile::write(const void* data, std::size_t size)
{
    if (fd_ < 0) {
        return false;
    }
    const char* bytes = static_cast<const char*>(data);
    // write may take fewer bytes than asked: if 60 of 100 go through, the next round sends the
    // remaining 40.
    while (size > 0) {
        const ssize_t written = ::write(fd_, bytes, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail(errno);
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool PendingFile::setMode(mode_t mode)
{
    if (fd_ < 0) {
        return false;
    }
    return ::fchmod(fd_, mode) == 0 || fail(errno);
}

bool PendingFile::copyFrom(int fd)
{
    if (fd_ < 0) {
        return false;
    }
    for (;;) {
        // The null offset makes sendfile read from, and advance, the position of fd itself, so
        // each round continues where the last one ended; 0 means the end of the source.
        const ssize_t copied = ::sendfile(fd_, fd, nullptr, copy_chunk);
        if (copied == 0) {
            return true;
        }
        if (copied < 0 && errno != EINTR) {
            return fail(errno);
        }
    }
}

bool PendingFile::commit(bool replace)
{
    if (fd_ < 0) {
        return false;
    }
    if (::fsync(fd_) != 0 || ::close(fd_) != 0) {
        fd_ = -1;
        return fail(errno);
    }
    fd_ = -1;
    // RENAME_NOREPLACE makes the check for an existing target and the rename one step, so a file
    // created at the last moment is not overwritten.
    const int moved = replace ? ::rename(temporary_.c_str(), target_.c_str())
                              : ::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE);
    if (moved != 0) {
        return fail(errno);
    }
    temporary_.clear();
    return true;
}

std::error_code copy_regular_file(const std::filesystem::path& source, const std::filesystem::path& target)
{
    return copy_file(source, target, false);
}

std::error_code move_replacing(const std::filesystem::path& source, const std::filesystem::path& target)
{
    if (::rename(source.c_str(), target.c_str()) == 0) {
        return {};
    }
    if (errno != EXDEV) {
        return system_error(errno);
    }
    if (const std::error_code error = copy_file(source, target, true)) {
        return error;
    }
    // The source goes last, once the copy is in place; if this unlink fails, the error is returned
    // and both files exist.
    return ::unlink(source.c_str()) == 0 ? std::error_code() : system_error(errno);
}

}  // namespace framework::filesystem
