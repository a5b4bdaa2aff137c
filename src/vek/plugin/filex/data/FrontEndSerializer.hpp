#pragma once

#include "vek/filex/FileExchangeFileInfo.hpp"
#include "vek/plugin/filex/data/VekFileExchangeDownloadInput.hpp"

#include <boost/filesystem/path.hpp>
#include <cpprest/json.h>

#include <string>
#include <vector>

namespace orv::vek::config {
class VekConfig;
}

namespace orv::vek::filex {

// A page's upload request.
struct UploadInput {
    std::string entity;
    std::string type;
    std::string filename;
    std::vector<std::string> rel_path;
    bool notify_on_completion = false;
};

// The forms of the service's file-exchange front end: the page's upload body, the bodies it sends
// to the container's hand-over routes, and the description of a downloaded file.
class FrontEndSerializer {
public:
    // "entity", "type", "filename" required (logged and InvalidArgumentException when absent),
    // "rel_path" (strings) and "notify_on_completion" (a boolean) optional; a value of another
    // JSON type raises web::json::json_exception.
    static UploadInput parseUploadInput(const web::json::value& body);

    // {"entity", "type", "filename", "timeout": the configuration's, "implicit_creation_type",
    // "rel_path" only when not empty, each piece trimmed}.
    static web::json::value serializeDownloadInput(const config::VekConfig& config, const DownloadInput& input);
    static web::json::value serializeUploadInput(const UploadInput& input);

    // {"app_id", "entity", "type", "path", "rel_path", "name", "extension", "size",
    // "last_modification_time" (YYYY-MM-DDTHH:MM:SS), "is_dir", "access_mode"}; "rel_path" as the
    // container's file objects have it (the folders between the root and the entry).
    static web::json::value serializeFileInfo(const std::string& appId, const boost::filesystem::path& root,
                                              const FileExchangeFileInfo& info);
};

}  // namespace orv::vek::filex
