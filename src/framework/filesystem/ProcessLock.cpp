/*
 * Takes a non-blocking flock on a freshly opened descriptor and ties the lock's life to that
 * descriptor: closing it, in the destructor or in move assignment, gives the lock up.
 */
#include "framework/filesystem/ProcessLock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace framework::filesystem {

std::optional<ProcessLock> ProcessLock::tryTake(const std::filesystem::path& lockFile)
{
    const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        throw std::filesystem::filesystem_error("cannot open the lock file", lockFile,
                                                std::error_code(errno, std::generic_category()));
    }
    // The lock belongs to this opening of the file, so a second tryTake within the same process
    // also gets nullopt while the first is held.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int failure = errno;
        ::close(fd);
        if (failure == EWOULDBLOCK) {
            return std::nullopt;
        }
        throw std::filesystem::filesystem_error("cannot lock the lock file", lockFile,
                                                std::error_code(failure, std::generic_category()));
    }
    return ProcessLock(fd);
}

ProcessLock& ProcessLock::operator=(ProcessLock&& other) noexcept
{
    if (this != &other) {
        // A lock already held here is released before the other one is taken over.
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

ProcessLock::~ProcessLock()
{
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

}  // namespace framework::filesystem
