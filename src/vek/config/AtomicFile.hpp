#pragma once

#include <boost/filesystem/path.hpp>

#include <string>

namespace orv::vek::config {

// Tags of file failures: the path, and the system error of a failed read.
struct file_path_ {};
struct system_error_ {};

// framework::filesystem::writeFileAtomically for the service's own files: a failure raises
// orv::vek::VekIoException "Failed to write the file" with the path, the file system's
// error nested, so that handlers answer it with its error code.
void write_file_atomically(const boost::filesystem::path& path, const std::string& content);

}  // namespace orv::vek::config
