/*
 * Builds the list afresh at each call, keeps the service's own files first, and decides on the
 * agents' files by the registry's shared-mode setting.
 */
#include "vek/core/LogFiles.hpp"

#include "vek/core/VekRegistry.hpp"
#include "vek/utils/VekUtils.hpp"

namespace orv::vek {

std::vector<boost::filesystem::path> get_log_files(const VekRegistry& registry)
{
    auto files = list_log_files(get_log_folder_path());
    if (registry.getSharedModeConfig().enabled) {
        const auto agents = list_log_files(get_user_log_folder_paths());
        files.insert(files.end(), agents.begin(), agents.end());
    }
    return files;
}

}  // namespace orv::vek
