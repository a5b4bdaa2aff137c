#pragma once

#include <boost/filesystem/path.hpp>

#include <string>

namespace orv::vek::config {

// Tags of file failures: the path, and the system's error for it.
struct file_path_ {};
struct system_error_ {};

// Replaces the file at `path` with `content` so that a reader, a crash or a full disk sees
// either the old file or the whole new one, never a part: the content goes to a temporary
// file made with mkstemp in the same folder, is flushed to disk, and is renamed over the
// target. A regular file already there keeps its permission bits (and, when the caller may
// set it, its owner); a new file gets 0666 less the process's umask. A symbolic link at
// `path` is replaced, not followed. The folder must exist. Any failure raises
// orv::vek::VekIoException "Failed to write the file" with the path and the system error,
// and leaves the old file as it was.
void write_file_atomically(const boost::filesystem::path& path, const std::string& content);

}  // namespace orv::vek::config
