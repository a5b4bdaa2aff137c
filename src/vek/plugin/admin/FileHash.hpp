#pragma once

#include <boost/filesystem/path.hpp>

#include <string>

namespace orv::vek::admin {

// Whether the SHA-256 of the file, streamed, is `hex` (either letter case); compared in
// constant time. A file that cannot be read raises the hashing's exception.
bool file_has_hash(const boost::filesystem::path& file, const std::string& hex);

}  // namespace orv::vek::admin
