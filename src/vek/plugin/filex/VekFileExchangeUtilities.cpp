/*
 * Reads the list of enabled containers and lists the entries of a folder for the container. The
 * two listings work together: the one for an entity and type calls the plain one and wraps each
 * path it returns. Absent files and folders that cannot be listed end in an empty result and a log
 * line, so callers cannot tell them from empty ones by the result.
 */
#include "vek/plugin/filex/VekFileExchangeUtilities.hpp"

#include "framework/logging/Log.hpp"
#include "vek/VekException.hpp"
#include "vek/config/ChecksummedJson.hpp"
#include "vek/config/VekConfig.hpp"
#include "vek/filex/AppId.hpp"

#include <boost/filesystem/operations.hpp>

#include <dirent.h>

#include <memory>

namespace orv::vek::plugin::filex {

namespace {

namespace logging = framework::logging;
namespace fs = boost::filesystem;

// Lets unique_ptr close the listing on every way out, exceptions included. It is not called for a
// null pointer, so a failed opendir needs no extra care.
struct folder_closer {
    void operator()(DIR* folder) const noexcept { ::closedir(folder); }
};

}  // namespace

std::string FileExchangeUtilities::getAppId(const web::http::http_headers& headers)
{
    return vek::filex::get_app_id(headers);
}

std::vector<std::string> FileExchangeUtilities::getEnabledContainers(const config::VekConfig& config)
{
    const fs::path path = config.getApplicationDataPath() / enabled_containers_file_name;
    boost::system::error_code error;
    if (!fs::exists(path, error)) {
        FRAMEWORK_LOG(logging::channel_core, logging::warning, "The containers config file not found at " << path);
        return {};
    }
    const web::json::value list = config::ChecksummedJson::readFile(path);
    if (!list.is_array()) {
        FRAMEWORK_LOG(logging::channel_core, logging::warning, "Invalid JSON in the containers config file at " << path);
        return {};
    }
    std::vector<std::string> names;
    for (const auto& name : list.as_array()) {
        names.push_back(name.as_string());
    }
    return names;
}

std::vector<fs::path> FileExchangeUtilities::listFilesInDir(const fs::path& folder)
{
    std::vector<fs::path> entries;
    try {
        boost::system::error_code error;
        // A path that is no directory and a directory that cannot be opened both give a null
        // listing and share the error below.
        std::unique_ptr<DIR, folder_closer> listing(fs::is_directory(folder, error) ? ::opendir(folder.c_str()) : nullptr);
        if (!listing) {
            FRAMEWORK_LOG(logging::channel_core, logging::error,
                          "Folder " << folder << " does not exist or is not a directory");
            // Caught a few lines down in this same function, so the caller gets an empty list and
            // not this exception.
            FRAMEWORK_THROW(VekIoContentException("Folder does not exist or is not a directory"));
        }
        while (const dirent* entry = ::readdir(listing.get())) {
            // The test on "." also drops the "." and ".." entries that readdir reports.
            if (entry->d_name[0] != '.' && entry->d_name[0] != '~') {
                entries.push_back(folder / entry->d_name);
            }
        }
    } catch (const std::exception& exception) {
        FRAMEWORK_LOG_EXCEPTION(logging::channel_core, logging::warning, exception);
        return {};
    }
    return entries;
}

std::vector<vek::filex::FileExchangeFileInfo> FileExchangeUtilities::listFilesInDir(const std::string& entity,
                                                                                    const std::string& type,
                                                                                    const fs::path& folder)
{
    std::vector<vek::filex::FileExchangeFileInfo> infos;
    // The single-argument call picks the plain overload. Its temporary result lives for the whole
    // loop, so the paths can be moved out of it.
    for (auto& path : listFilesInDir(folder)) {
        infos.emplace_back(entity, type, std::move(path));
    }
    return infos;
}

}  // namespace orv::vek::plugin::filex
