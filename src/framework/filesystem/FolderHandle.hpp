#pragma once

#include "framework/filesystem/AtomicFile.hpp"
#include "framework/filesystem/OpenedFile.hpp"

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace framework::filesystem {

class FolderException : public runtime_exception {
public:
    using runtime_exception::runtime_exception;
    struct path_tag {};
    struct system_error_tag {};
};

// An open folder whose entries are reached by name relative to it, never through a symbolic link
// in their place. For writing into folders that others own (a user's browser profile): once the
// folder is open, swapping a link into the path can no longer redirect what is read or written.
class FolderHandle {
public:
    // Opens the folder at a path the caller trusts (links on the way are followed). Raises
    // FolderException.
    explicit FolderHandle(const std::filesystem::path& path);
    ~FolderHandle();
    FolderHandle(FolderHandle&& other) noexcept;
    FolderHandle& operator=(FolderHandle&& other) noexcept;
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The folder's own status (owner, mode).
    struct stat status() const;

    // The sub-folder of that plain name; nothing when it is missing, not a folder, or a link.
    std::optional<FolderHandle> openFolder(const std::string& name) const;
    // The status of the entry itself (a link is not followed); nothing when it is missing.
    std::optional<struct stat> entryStatus(const std::string& name) const;
    // The names of the entries, in listing order, without "." and "..".
    std::vector<std::string> entries() const;

    // The content of a regular file; nothing when the entry is missing. Raises FolderException
    // when it is a link or anything but a regular file, or cannot be read.
    std::optional<std::string> readFile(const std::string& name) const;
    // The regular file of that plain name opened for reading, with its size; nothing when the
    // entry is missing, a link or anything but a regular file. Raises FolderException when it
    // cannot be opened.
    std::optional<OpenedFile> openRegularFile(const std::string& name) const;

    // Replaces the entry atomically with a regular file of that content, as writeFileAtomically
    // does, given to `owner` (uid, gid) when set. Raises FileWriteException and leaves the old
    // entry as it was.
    void writeFileAtomically(const std::string& name, const std::string& content,
                             std::optional<mode_t> mode = std::nullopt,
                             std::optional<std::pair<uid_t, gid_t>> owner = std::nullopt) const;

private:
    FolderHandle(int fd, std::filesystem::path path);

    int fd_ = -1;
    std::filesystem::path path_;
};

}  // namespace framework::filesystem
