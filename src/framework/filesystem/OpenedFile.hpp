#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace framework::filesystem {

// One open regular file, held by its descriptor so that what is checked (type, size, hash) is
// what is then read or loaded, whatever happens to the name meanwhile. Move-only.
class OpenedFile {
public:
    OpenedFile(int fd, std::uint64_t size) noexcept : fd_(fd), size_(size) {}
    ~OpenedFile();
    OpenedFile(OpenedFile&& other) noexcept;
    OpenedFile& operator=(OpenedFile&& other) noexcept;
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;

    int fd() const noexcept { return fd_; }
    // The size when it was opened.
    std::uint64_t size() const noexcept { return size_; }
    // "/proc/self/fd/<n>": opening this name opens the same file, not whatever the path names now.
    std::string descriptorPath() const;
    // Gives the descriptor up to the caller.
    int release() noexcept;

private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

}  // namespace framework::filesystem
