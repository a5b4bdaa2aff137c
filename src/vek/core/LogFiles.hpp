#pragma once

#include <boost/filesystem/path.hpp>

#include <vector>

namespace orv::vek {

class VekRegistry;

// The log files of the service's log folder, followed, when shared mode is enabled, by those of
// the per-user agents' log folders (list_log_files).
std::vector<boost::filesystem::path> get_log_files(const VekRegistry& registry);

}  // namespace orv::vek
