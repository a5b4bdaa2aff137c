#pragma once

#include "framework/BasicException.hpp"

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace framework::filesystem {

class FileWriteException : public runtime_exception {
public:
    using runtime_exception::runtime_exception;
    struct path_tag {};
    struct system_error_tag {};
};

// Replaces the file at `path` with `content` so that a reader, a crash or a full disk sees
// either the old file or the whole new one, never a part: the content goes to a temporary
// file made with mkstemp in the same folder, is flushed to disk, and is renamed over the
// target. The new file gets `mode` when given; otherwise a regular file already there keeps
// its permission bits (and, when the caller may set it, its owner), and a new file gets 0666
// less the process's umask. A symbolic link at `path` is replaced, not followed. The folder
// must exist. Any failure raises FileWriteException "Failed to write the file" with the path
// and the system error, and leaves the old file as it was.
void writeFileAtomically(const std::filesystem::path& path, const std::string& content,
                         std::optional<mode_t> mode = std::nullopt);

// Raised by createFileAtomically when something is at `path` already.
class FileExistsException : public FileWriteException {
public:
    using FileWriteException::FileWriteException;
};

// Creates the file at `path` with `content` and `mode` in the same way, but never replaces
// anything: when the name is taken it raises FileExistsException and leaves what is there.
void createFileAtomically(const std::filesystem::path& path, const std::string& content, mode_t mode);

namespace detail {
// writeFileAtomically into the folder open as `folder` (an O_DIRECTORY descriptor), under the
// file name of `path` (which also names the file in errors). With `owner` (uid, gid) the new file
// is given to it; the old file is looked up, and the temporary file made, without following links.
void write_file_atomically_at(int folder, const std::filesystem::path& path, const std::string& content,
                              std::optional<mode_t> mode, std::optional<std::pair<uid_t, gid_t>> owner);
}  // namespace detail

}  // namespace framework::filesystem
