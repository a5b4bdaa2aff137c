#pragma once

#include "framework/BasicException.hpp"

#include <filesystem>
#include <string>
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

// Raised by createFileAtomically when `path` already exists.
class FileExistsException : public FileWriteException {
public:
    using FileWriteException::FileWriteException;
};

// Creates `path` with `content` and `mode` in the same way, but never replaces an existing file:
// then it raises FileExistsException and leaves that file as it was.
void createFileAtomically(const std::filesystem::path& path, const std::string& content, mode_t mode = 0644);

}  // namespace framework::filesystem
