#pragma once

#include "vek/filex/AccessMode.hpp"
#include "vek/filex/FileExchangeEntity.hpp"
#include "vek/filex/FileExchangeFileInfo.hpp"

#include <boost/filesystem/path.hpp>
#include <cpprest/json.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orv::vek::config {
class VekConfig;
}

namespace orv::vek::plugin::filex {

using vek::filex::FileExchangeEntity;
using vek::filex::FileExchangeFileInfo;

enum class modal_type_t : std::int32_t { info = 0, choice = 1 };

// Paging of a listing: entries from `start` (1 for the first; 0 counts as 1), at most `size`.
struct FileExchangePaging {
    std::int32_t start = 0;
    std::int32_t size = 0;
    vek::filex::file_sort_t sort = vek::filex::file_sort_t::asc;
};

// A page's relative path: its components joined with "/" (never resolved here; see
// framework::filesystem::resolve_below).
using relative_path_t = boost::filesystem::path;

struct DownloadInput {
    std::string entity;
    std::string type;
    std::string filename;
    int timeout = 0;
    bool implicit_creation_type = false;
    std::optional<relative_path_t> rel_path;
};
struct UploadInput {
    std::string entity;
    std::string type;
    std::string filename;
    std::optional<relative_path_t> rel_path;
};
struct AccessModeInput {
    std::string entity;
    std::string type;
    std::optional<relative_path_t> rel_path;
};
struct CopyFileInput {
    std::string entity;
    std::string from_type;
    std::string to_type;
    std::string filename;
    std::string new_filename;
    std::optional<relative_path_t> from_rel_path;
    std::optional<relative_path_t> to_rel_path;
};
struct MoveFileInput {
    std::string entity;
    std::string from_type;
    std::string to_type;
    std::string filename;
    std::optional<relative_path_t> from_rel_path;
    std::optional<relative_path_t> to_rel_path;
};
struct RenameFileInput {
    std::string entity;
    std::string type;
    std::string filename;
    std::string new_filename;
    std::optional<relative_path_t> rel_path;
};
struct FileInfoInput {
    std::string entity;
    std::string type;
    std::string filename;
    std::optional<relative_path_t> rel_path;
};
struct CreateTypeInput {
    std::string entity;
    std::string type;
    bool show_modal = true;
    int timeout = 0;
    boost::filesystem::path init_tabs_path;
};
struct CreateTypeDirsInput {
    std::string entity;
    std::string type;
    relative_path_t rel_path;
    bool show_modal = true;
    int timeout = 0;
};
struct UpdateTypeInput {
    std::string entity;
    std::string type;
    int timeout = 0;
};
struct ListTypeInput {
    std::string entity;
    std::string type;
};
struct ListTypesInput {
    std::optional<std::string> entity;
    std::optional<FileExchangePaging> paging;
};
struct ListTypeContentInput {
    std::string entity;
    std::string type;
    std::optional<relative_path_t> rel_path;
    std::optional<FileExchangePaging> paging;
};
struct ListContentInput {
    std::string entity;
    std::optional<FileExchangePaging> paging;
};
struct ExistsFileInput {
    std::string entity;
    std::string type;
    relative_path_t rel_path;
};
struct CreateDirInput {
    std::string entity;
    std::string type;
    relative_path_t rel_path;
    bool recursive = false;
};
struct ShowModalInput {
    std::string title;
    std::string text;
    modal_type_t modal = modal_type_t::info;
    int timeout = 0;
};

// Request bodies of the file-exchange routes to their records, and results to JSON. A body that
// is not an object has no keys. A missing required key is logged ('JSON field "<key>" not found in
// input data') and raises framework::InvalidArgumentException "A required parameter is missing.";
// a value of another JSON type raises web::json::json_exception.
class Serializer {
public:
    static DownloadInput parseDownloadInput(const config::VekConfig& config, const web::json::value& body);
    static UploadInput parseUploadInput(const web::json::value& body);
    static AccessModeInput parseAccessModeInput(const web::json::value& body);
    static CopyFileInput parseCopyFileInput(const web::json::value& body);
    static MoveFileInput parseMoveFileInput(const web::json::value& body);
    static RenameFileInput parseRenameFileInput(const web::json::value& body);
    static FileInfoInput parseFileInfoInput(const web::json::value& body);
    static CreateTypeInput parseCreateTypeInput(const config::VekConfig& config, const web::json::value& body);
    static CreateTypeDirsInput parseCreateTypeDirsInput(const config::VekConfig& config, const web::json::value& body);
    static UpdateTypeInput parseUpdateTypeInput(const config::VekConfig& config, const web::json::value& body);
    static ListTypeInput parseListTypeInput(const web::json::value& body);
    static ListTypesInput parseListTypesInput(const web::json::value& body);
    static ListTypeContentInput parseListTypeContentInput(const web::json::value& body);
    static ListContentInput parseListContentInput(const web::json::value& body);
    static ExistsFileInput parseExistsFileInput(const web::json::value& body);
    static CreateDirInput parseCreateDirInput(const web::json::value& body);
    static ShowModalInput parseShowModalInput(const config::VekConfig& config, const web::json::value& body);

    // "start", "size" and "sort" (a word of file_sort_from_string), all required.
    static FileExchangePaging parseFileExchangePaging(const web::json::value& paging);
    // "info" or "choice", letter case ignored; another word raises InvalidArgumentException
    // "Invalid modal type".
    static modal_type_t parseModalType(const web::json::value& modal);
    // An array of strings, joined with "/" (empty strings add nothing, a component beginning
    // with a separator gets no second one).
    static relative_path_t parseRelativePath(const web::json::value& components);
    // "timeout" in whole seconds (a fraction cut off); absent, 0 or negative: the
    // configuration's time-out (a negative one read as unsigned would wait for a century).
    static int parseTimeout(const config::VekConfig& config, const web::json::value& body);

    static web::json::value serializeBoolean(bool value);
    static web::json::value serializeCount(std::uint64_t count);
    static web::json::value serializeFileLocation(const boost::filesystem::path& root,
                                                  const boost::filesystem::path& full);
    static web::json::value serializeAccessMode(vek::filex::access_mode_t mode);
    static web::json::value serializeStringArray(const std::vector<std::string>& texts);
    // {"access_mode", "abs_path", "app_id", "entity", "files": 0, "status", "type"}.
    static web::json::value serializeType(const std::string& appId, const FileExchangeEntity& record);
    static web::json::value serializeTypes(const std::string& appId, const std::vector<FileExchangeEntity>& records);
    // {"access_mode", "entity", "extension", "is_dir", "last_modification_time" (UTC,
    // YYYYMMDDTHHMMSS), "name", "path", "rel_path", "size", "type"}; "rel_path" holds the folders
    // between the root and the entry: every component of a folder, all but the last of anything
    // else. Raises boost::filesystem::filesystem_error where the file system fails.
    static web::json::value serializeFile(const boost::filesystem::path& root, const FileExchangeFileInfo& info);
    // {"files": [...], "total": count of the files given}.
    static web::json::value serializeFiles(
        const std::vector<std::pair<boost::filesystem::path, FileExchangeFileInfo>>& files);
    // The message-dialog request of a modal: its buttons and alert level by its type, "timeout"
    // only when not 0; UTF-8 JSON text.
    static std::string serializeModalDialog(const ShowModalInput& input);
};

}  // namespace orv::vek::plugin::filex
