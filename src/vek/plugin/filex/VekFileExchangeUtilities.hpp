#pragma once

#include "vek/filex/FileExchangeFileInfo.hpp"

#include <boost/filesystem/path.hpp>
#include <cpprest/http_headers.h>

#include <string>
#include <vector>

namespace orv::vek::config {
class VekConfig;
}

namespace orv::vek::plugin::filex {

// The enabled-containers file in `application_data_path`.
inline constexpr char enabled_containers_file_name[] = "containers.json";

class FileExchangeUtilities {
public:
    // The application a request comes from: vek::filex::get_app_id.
    static std::string getAppId(const web::http::http_headers& headers);

    // The names listed in "containers.json" (a JSON array of strings), in order; empty (and
    // logged) when the file is absent or holds no array. Text that is not JSON, or an element
    // that is not a string, raises web::json::json_exception.
    static std::vector<std::string> getEnabledContainers(const config::VekConfig& config);

    // The entries of one folder, in the order the system gives them, without those whose name
    // begins with "." or "~"; not recursive. Empty (and logged) when the folder cannot be listed.
    static std::vector<boost::filesystem::path> listFilesInDir(const boost::filesystem::path& folder);
    static std::vector<vek::filex::FileExchangeFileInfo> listFilesInDir(const std::string& entity,
                                                                        const std::string& type,
                                                                        const boost::filesystem::path& folder);
};

}  // namespace orv::vek::plugin::filex
