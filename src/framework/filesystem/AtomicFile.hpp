#pragma once

#include "framework/BasicException.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <sys/types.h>

namespace framework::filesystem {

class FileWriteException : public runtime_exception {
public:
    using runtime_exception::runtime_exception;
    struct path_tag {};
    struct system_error_tag {};
};

// Replaces `path` with `content` so that a crash or a full disk never leaves it half written:
// a temporary file in the same folder is written, flushed to disk and renamed over `path`.
// The new file gets `mode`. Raises FileWriteException, leaving the old file as it was.
void writeFileAtomically(const std::filesystem::path& path, const std::string& content, mode_t mode = 0644);

namespace detail {
// The same, into the folder open as `folder` (an O_DIRECTORY descriptor) under the file name of
// `path` (which names the file in messages), and given to `owner` (uid, gid) when set.
void write_file_atomically_at(int folder, const std::filesystem::path& path, const std::string& content, mode_t mode,
                              std::optional<std::pair<uid_t, gid_t>> owner);
}  // namespace detail

}  // namespace framework::filesystem
