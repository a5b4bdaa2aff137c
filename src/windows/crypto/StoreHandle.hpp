#pragma once

#include <filesystem>

namespace windows::crypto::detail {

// An open certificate store folder. Certificates taken from a store share its handle, so the
// folder stays open while any of them lives, and a certificate knows which store it is from.
class StoreHandle {
public:
    StoreHandle(std::filesystem::path folder, int fd) noexcept : folder_(std::move(folder)), fd_(fd) {}
    ~StoreHandle();
    StoreHandle(const StoreHandle&) = delete;
    StoreHandle& operator=(const StoreHandle&) = delete;

    const std::filesystem::path& folder() const noexcept { return folder_; }
    int fd() const noexcept { return fd_; }

private:
    std::filesystem::path folder_;
    int fd_;
};

// Holds an advisory lock on an open file or folder for one scope, so that processes change
// what it guards one at a time.
class FileLock {
public:
    // Raises std::system_error when the lock cannot be taken.
    FileLock(int fd, bool exclusive);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_;
};

// Opens (creating it and its parents when missing) a folder and sets its mode; returns the
// descriptor or raises std::system_error.
int open_folder(const std::filesystem::path& folder, mode_t mode);

// A name as one file name: ASCII letters, digits, "-" and "_" stay, every other byte is
// written as "%" and two hex digits, so no name can reach outside the folder.
std::string safe_file_name(const std::wstring& name);

}  // namespace windows::crypto::detail
