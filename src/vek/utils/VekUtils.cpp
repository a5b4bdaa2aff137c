#include "vek/utils/VekUtils.hpp"

#include "framework/platform/KnownFolders.hpp"
#include "vek/VekException.hpp"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/filesystem/operations.hpp>

namespace orv::vek {
namespace {

namespace fs = boost::filesystem;

bool is_real_folder(const fs::path& path)
{
    return fs::is_directory(fs::symlink_status(path));
}

}  // namespace

boost::filesystem::path get_executable_path()
{
    try {
        return framework::platform::executable_path().string();
    } catch (const std::exception&) {
        FRAMEWORK_THROW(VekException("Failed to get the executable location", std::current_exception()));
    }
}

boost::filesystem::path get_log_folder_path()
{
    return framework::platform::orvanta_data_folder().string();
}

std::vector<boost::filesystem::path> get_user_log_folder_paths()
{
    // The agents write below the temporary folder, which every user shares here; a link planted
    // in its place must not make the service list another folder's files.
    const fs::path base = framework::platform::temp_folder().string();
    std::vector<fs::path> folders;
    if (is_real_folder(base / "MRD") && is_real_folder(base / "MRD" / "Orvanta")) {
        folders.push_back(base / "MRD" / "Orvanta");
    }
    return folders;
}

std::vector<boost::filesystem::path> list_log_files(const boost::filesystem::path& folder)
{
    std::vector<fs::path> files;
    if (!fs::exists(folder)) {
        return files;
    }
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (!fs::is_regular_file(entry.symlink_status()) || boost::starts_with(name, ".") || boost::starts_with(name, "~")) {
            continue;
        }
        if (boost::iequals(entry.path().extension().string(), ".log")) {
            files.push_back(entry.path());
        }
    }
    return files;
}

std::vector<boost::filesystem::path> list_log_files(const std::vector<boost::filesystem::path>& folders)
{
    std::vector<fs::path> files;
    for (const auto& folder : folders) {
        auto listed = list_log_files(folder);
        files.insert(files.end(), listed.begin(), listed.end());
    }
    return files;
}

}  // namespace orv::vek
