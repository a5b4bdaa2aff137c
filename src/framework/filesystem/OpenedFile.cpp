/*
 * Keeps one descriptor with a single owner: moving or release() leaves -1 and size 0 behind, so
 * the destructor of the emptied object closes nothing.
 */
#include "framework/filesystem/OpenedFile.hpp"

#include <unistd.h>

#include <utility>

namespace framework::filesystem {

OpenedFile::~OpenedFile()
{
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

OpenedFile::OpenedFile(OpenedFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(std::exchange(other.size_, 0))
{
}

OpenedFile& OpenedFile::operator=(OpenedFile&& other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = std::exchange(other.fd_, -1);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

// The caller must close the returned descriptor; on an object already emptied it returns -1.
int OpenedFile::release() noexcept
{
    size_ = 0;
    return std::exchange(fd_, -1);
}

std::string OpenedFile::descriptorPath() const
{
    return "/proc/self/fd/" + std::to_string(fd_);
}

}  // namespace framework::filesystem
