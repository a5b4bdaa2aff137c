#pragma once

#include <filesystem>
#include <optional>

namespace framework::filesystem {

// An exclusive lock on a lock file (flock), held until the object goes; the file is made with
// mode 0600 when missing and never removed, so that the lock always names the same file.
class ProcessLock {
public:
    // The lock, or nullopt at once when another process holds it. Raises
    // std::filesystem::filesystem_error when the lock file cannot be opened.
    static std::optional<ProcessLock> tryTake(const std::filesystem::path& lockFile);

    ProcessLock(ProcessLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    ProcessLock& operator=(ProcessLock&& other) noexcept;
    ProcessLock(const ProcessLock&) = delete;
    ProcessLock& operator=(const ProcessLock&) = delete;
    ~ProcessLock();

private:
    explicit ProcessLock(int fd) : fd_(fd) {}

    int fd_ = -1;
};

}  // namespace framework::filesystem
