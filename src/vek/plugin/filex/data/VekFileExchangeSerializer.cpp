/*
 * Turns the JSON bodies of the container's routes into input structures, and its results back into
 * JSON. The parsers share a few helpers: required keys raise one common error and log the missing
 * name, optional keys yield an empty optional or a default, and a value of the wrong JSON type
 * raises the JSON library's exception. Parsing stops at the first problem, so the order of the
 * reads decides which one is reported. On the way out, file and type objects look up the access
 * mode on disk as they are built.
 */
#include "vek/plugin/filex/data/VekFileExchangeSerializer.hpp"

#include "framework/BasicException.hpp"
#include "framework/logging/Log.hpp"
#include "vek/config/VekConfig.hpp"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/date_time/posix_time/posix_time_io.hpp>
#include <boost/date_time/posix_time/time_formatters.hpp>
#include <boost/filesystem/operations.hpp>

#include <cmath>
#include <limits>

namespace orv::vek::plugin::filex {

namespace {

namespace logging = framework::logging;
namespace fs = boost::filesystem;
using web::json::value;

// A body that is not an object counts as having no keys. Optional values then take their defaults,
// and required ones raise the missing-parameter error instead of a JSON exception.
bool has(const value& body, const char* key) { return body.is_object() && body.has_field(key); }

// The value of a required key; its absence is logged and raised as the one missing-parameter error.
const value& required(const value& body, const char* key)
{
    if (!has(body, key)) {
        FRAMEWORK_LOG(logging::channel_core, logging::error, "JSON field \"" << key << "\" not found in input data");
        FRAMEWORK_THROW(framework::InvalidArgumentException("A required parameter is missing."));
    }
    return body.at(key);
}

// A number as a 32-bit signed value, a fraction cut off toward zero (saturated at the bounds).
std::int32_t to_int(const value& number)
{
    const auto& read = number.as_number();
    if (read.is_int32()) {
        return read.to_int32();
    }
    // Reached for fractions and for whole numbers beyond 32 bits: 2.9 becomes 2, -2.9 becomes -2
    // and 3000000000 becomes 2147483647.
    const double whole = std::trunc(number.as_double());
    // The bounds are tested before the cast, because converting a double that does not fit into
    // the integer type is undefined.
    if (whole >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (whole <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(whole);
}

std::string text(const value& body, const char* key) { return required(body, key).as_string(); }

// Keeps an absent key apart from an empty array: the first gives no path, the second an empty
// path.
std::optional<relative_path_t> optional_path(const value& body, const char* key)
{
    if (!has(body, key)) {
        return std::nullopt;
    }
    return Serializer::parseRelativePath(body.at(key));
}

std::optional<FileExchangePaging> optional_paging(const value& body)
{
    if (!has(body, "paging")) {
        return std::nullopt;
    }
    return Serializer::parseFileExchangePaging(body.at("paging"));
}

// The default serves only an absent key; a present value that is not a boolean, null included,
// raises.
bool flag(const value& body, const char* key, bool absent) { return has(body, key) ? body.at(key).as_bool() : absent; }

}  // namespace

// Joins the components with "/" but adds none where a separator is already there: "a" and "b" give
// "a/b", "a/" and "b" also give "a/b", and "C:" and "x" give "C:x". An element that is not a
// string raises.
relative_path_t Serializer::parseRelativePath(const value& components)
{
    std::string joined;
    for (const value& component : components.as_array()) {
        const std::string& part = component.as_string();
        // Empty components are skipped, so "a", "" and "b" give "a/b". The skip also protects the
        // call to front() below, which needs at least one character.
        if (part.empty()) {
            continue;
        }
        const bool separated = joined.empty() || joined.back() == '/' || joined.back() == '\\' ||
                               joined.back() == ':' || part.front() == '/' || part.front() == '\\';
        if (!separated) {
            joined += '/';
        }
        joined += part;
    }
    return relative_path_t(joined);
}

int Serializer::parseTimeout(const config::VekConfig& config, const value& body)
{
    const int timeout = has(body, "timeout") ? to_int(body.at("timeout")) : 0;
    // Absent, zero and negative timeouts all fall back to the configuration, and so does 0.5,
    // which is cut to 0 first.
    return timeout > 0 ? timeout : config.getTimeout();
}

FileExchangePaging Serializer::parseFileExchangePaging(const value& paging)
{
    // Called only for its exception: without it, a "paging" of another type would be reported as a
    // missing "start".
    paging.as_object();  // only the body itself may be something else than an object
    FileExchangePaging read;
    // The numbers are only narrowed to 32 bits here, with no check of their sign or range.
    read.start = to_int(required(paging, "start"));
    read.size = to_int(required(paging, "size"));
    read.sort = vek::filex::file_sort_from_string(text(paging, "sort"));
    return read;
}

modal_type_t Serializer::parseModalType(const value& modal)
{
    // A value that is not a string raises the JSON exception; an unknown word raises
    // InvalidArgumentException. Letter case does not matter.
    const std::string& word = modal.as_string();
    if (boost::algorithm::iequals(word, "info")) {
        return modal_type_t::info;
    }
    if (boost::algorithm::iequals(word, "choice")) {
        return modal_type_t::choice;
    }
    FRAMEWORK_THROW(framework::InvalidArgumentException("Invalid modal type"));
}

// A body lacking both "type" and "filename" logs only "type", since the first failing read ends
// the parse.
DownloadInput Serializer::parseDownloadInput(const config::VekConfig& config, const value& body)
{
    DownloadInput input;
    input.entity = text(body, "entity");
    input.type = text(body, "type");
    input.filename = text(body, "filename");
    input.timeout = parseTimeout(config, body);
    input.implicit_creation_type = flag(body, "implicit_creation_type", false);
    input.rel_path = optional_path(body, "rel_path");
    return input;
}

UploadInput Serializer::parseUploadInput(const value& body)
{
    UploadInput input;
    input.entity = text(body, "entity");
    input.type = text(body, "type");
    input.filename = text(body, "filename");
    input.rel_path = optional_path(body, "rel_path");
    return input;
}

AccessModeInput Serializer::parseAccessModeInput(const value& body)
{
    AccessModeInput input;
    input.entity = text(body, "entity");
    input.type = text(body, "type");
    input.rel_path = optional_path(body, "rel_path");
    return input;
}

// Source and target each have a type and an optional path of their own. The new name is required
// even when it is to equal the old one.
CopyFileInput Serializer::parseCopyFileInput(const value& body)
{
    CopyFileInput input;
    input.entity = text(body, "entity");
    input.from_type = text(body, "from_type");
    input.to_type = text(body, "to_type");
    input.filename = text(body, "filename");
    input.new_filename = text(body, "new_filename");
    input.from_rel_path = optional_path(body, "from_rel_path");
    input.to_rel_path = optional_path(body, "to_rel_path");
    return input;
}

// Takes the same places as a copy but reads no new name.
MoveFileInput Serializer::parseMoveFileInput(const value& body)
{
    MoveFileInput input;
    input.entity = text(body, "entity");
    input.from_type = text(body, "from_type");
    input.to_type = text(body, "to_type");
    input.filename = text(body, "filename");
    input.from_rel_path = optional_path(body, "from_rel_path");
    input.to_rel_path = optional_path(body, "to_rel_path");
    return input;
}

// Has a single type and path for both names, so a request cannot name a second folder through
// separate keys.
RenameFileInput Serializer::parseRenameFileInput(const value& body)
{
    RenameFileInput input;
    input.entity = text(body, "entity");
    input.type = text(body, "type");
    input.filename = text(body, "filename");
    input.new_filename = text(body, "new_filename");
    input.rel_path = optional_path(body, "rel_path");
    return input;
}

FileInfoInput Serializer::parseFileInfoInput(const value& body)
{
    FileInfoInput input;
    input.entity = text(body, "entity");
    input.type = text(body, "type");
    input.filename = text(body, "filename");
    input.rel_path = optional_path(body, "rel_path");
    return input;
}

CreateTypeInput Serializer::parseCreateTypeInput(const config::VekConfig& config, const value& body)
{
    CreateTypeInput input;
    input.entity = text(body, "entity");
    input.type = text(body, "type");
    // The dialog is on unless the page turns it off, unlike the other flags here, which are off by
    // default.
    input.show_modal = flag(body, "show_modal", true);
    input.timeout = parseTimeout(config, body);
    // The target is not an optional, so without the key it keeps its default value.
    if (auto path = optional_path(body, "init_tabs_path")) {
        input.init_tabs_path = std::move(*path);
    }
    return input;
}

CreateTypeDirsInput Serializer::parseCreateTypeDirsInput(const config::VekConfig& config, const value& body)
{
    CreateTypeDirsInput input;
    input.entity = text(body, "entity");
    input.type = text(body, "type");
    // Required here, while most other bodies may omit it. An empty array still passes and gives an
    // empty path.
    input.rel_path = parseRelativePath(required(body, "rel_path"));
    input.show_modal = flag(body, "show_modal", true);
    input.timeout = parseTimeout(config, body);
    return input;
}

UpdateTypeInput Serializer::parseUpdateTypeInput(const config::VekConfig& config, const value& body)
{
    UpdateTypeInput input;
    input.entity = text(body, "entity");
    input.type = text(body, "type");
    input.timeout = parseTimeout(config, body);
    return input;
}

ListTypeInput Serializer::parseListTypeInput(const value& body)
{
    ListTypeInput input;
    input.entity = text(body, "entity");
    input.type = text(body, "type");
    return input;
}

// Nothing is required: a request without a JSON object as its body is accepted and leaves both
// entity and paging at their defaults. A present "entity" must still be a string.
ListTypesInput Serializer::parseListTypesInput(const value& body)
{
    ListTypesInput input;
    if (has(body, "entity")) {
        input.entity = body.at("entity").as_string();
    }
    input.paging = optional_paging(body);
    return input;
}

ListTypeContentInput Serializer::parseListTypeContentInput(const value& body)
{
    ListTypeContentInput input;
    input.entity = text(body, "entity");
    input.type = text(body, "type");
    input.rel_path = optional_path(body, "rel_path");
    input.paging = optional_paging(body);
    return input;
}

// Reads no type and no path, so the request is described by its entity and paging alone.
ListContentInput Serializer::parseListContentInput(const value& body)
{
    ListContentInput input;
    input.entity = text(body, "entity");
    input.paging = optional_paging(body);
    return input;
}

// There is no "filename" key in this body: the required path alone says what to look for.
ExistsFileInput Serializer::parseExistsFileInput(const value& body)
{
    ExistsFileInput input;
    input.entity = text(body, "entity");
    input.type = text(body, "type");
    input.rel_path = parseRelativePath(required(body, "rel_path"));
    return input;
}

CreateDirInput Serializer::parseCreateDirInput(const value& body)
{
    CreateDirInput input;
    input.entity = text(body, "entity");
    input.type = text(body, "type");
    // "recursive" is examined before "rel_path".
    input.recursive = flag(body, "recursive", false);
    input.rel_path = parseRelativePath(required(body, "rel_path"));
    return input;
}

ShowModalInput Serializer::parseShowModalInput(const config::VekConfig& config, const value& body)
{
    ShowModalInput input;
    input.title = text(body, "title");
    input.text = text(body, "text");
    // The key is checked before its word is read, so an absent "modal" gives the missing-parameter
    // error and an unknown one "Invalid modal type".
    input.modal = parseModalType(required(body, "modal"));
    input.timeout = parseTimeout(config, body);
    return input;
}

value Serializer::serializeBoolean(bool result) { return value::boolean(result); }

value Serializer::serializeCount(std::uint64_t count) { return value::number(count); }

value Serializer::serializeFileLocation(const fs::path& root, const fs::path& full)
{
    value location = value::object();
    location["root"] = value::string(root.string());
    location["full"] = value::string(full.string());
    return location;
}

value Serializer::serializeAccessMode(vek::filex::access_mode_t mode)
{
    return value::string(vek::filex::access_mode_to_string(mode));
}

value Serializer::serializeStringArray(const std::vector<std::string>& texts)
{
    value array = value::array(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        array[i] = value::string(texts[i]);
    }
    return array;
}

value Serializer::serializeType(const std::string& appId, const FileExchangeEntity& record)
{
    value type = value::object();
    type["app_id"] = value::string(appId);
    type["entity"] = value::string(record.entity);
    type["type"] = value::string(record.type);
    type["abs_path"] = value::string(record.root.string());
    type["status"] = value::string(vek::filex::type_status_to_string(record.status));
    // Looked up at the moment of serializing, not taken from the record, so it reflects the folder
    // as it is now.
    type["access_mode"] = value::string(vek::filex::access_mode_to_string(vek::filex::get_access_mode(record.root)));
    type["files"] = value::number(0);
    return type;
}

// One application id is written into all the objects, and the records keep their order.
value Serializer::serializeTypes(const std::string& appId, const std::vector<FileExchangeEntity>& records)
{
    value types = value::array(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        types[i] = serializeType(appId, records[i]);
    }
    return types;
}

value Serializer::serializeFile(const fs::path& root, const FileExchangeFileInfo& info)
{
    // This overload raises when the status cannot be determined, but a path that does not exist is
    // simply no directory.
    const bool isDir = fs::is_directory(info.path);
    value file = value::object();
    file["entity"] = value::string(info.entity);
    file["type"] = value::string(info.type);
    file["path"] = value::string(info.path.string());
    std::vector<std::string> folders;
    // For the root /data/in, the file /data/in/a/x.txt gives "a" and "x.txt". The root itself
    // gives ".", which is left out so that its list is empty. The relative path is computed after
    // symbolic links are resolved.
    for (const auto& component : fs::relative(info.path, root)) {
        if (component != ".") {
            folders.push_back(component.string());
        }
    }
    // Drops a file's own name, so /data/in/a/x.txt reports only "a"; a directory keeps its name as
    // the last element. The emptiness test is needed because pop_back on an empty vector is
    // undefined.
    if (!isDir && !folders.empty()) {
        folders.pop_back();
    }
    file["rel_path"] = serializeStringArray(folders);
    file["name"] = value::string(info.getName());
    file["extension"] = value::string(info.getExtension());
    file["size"] = value::number(info.getSize());
    // The compact form without separators, YYYYMMDDTHHMMSS. The service's front end overwrites
    // this key with the extended form.
    file["last_modification_time"] = value::string(boost::posix_time::to_iso_string(info.getLastModificationTime()));
    file["is_dir"] = value::boolean(isDir);
    file["access_mode"] = serializeAccessMode(vek::filex::get_access_mode(info.path));
    return file;
}

// Each entry brings its own root, so files of several types can stand in one list and still get
// the right "rel_path".
value Serializer::serializeFiles(const std::vector<std::pair<fs::path, FileExchangeFileInfo>>& files)
{
    value list = value::array(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        list[i] = serializeFile(files[i].first, files[i].second);
    }
    value result = value::object();
    // Counts the entries passed in, so it always equals the length of "files" and tells nothing
    // about entries the caller left out.
    result["total"] = value::number(static_cast<std::uint64_t>(files.size()));
    result["files"] = std::move(list);
    return result;
}

// Returns the request as serialized text, not as a JSON value like the other serializers.
std::string Serializer::serializeModalDialog(const ShowModalInput& input)
{
    value request = value::object();
    request["title"] = value::string(input.title);
    request["text"] = value::string(input.text);
    // An info dialog has one button to close it; the other kind asks a question and therefore
    // needs a text for both answers.
    if (input.modal == modal_type_t::info) {
        request["buttons"] = value::string("ok");
        request["default_button_text"] = value::string("OK");
        request["alert_level"] = value::string("information");
    } else {
        request["buttons"] = value::string("yes_no");
        request["default_button_text"] = value::string("Yes");
        request["alternative_button_text"] = value::string("No");
        request["alert_level"] = value::string("question");
    }
    // Zero means no timeout is sent. After parseTimeout that happens only when the body gives no
    // positive value and the configuration's own timeout is 0.
    if (input.timeout != 0) {
        request["timeout"] = value::number(input.timeout);
    }
    request["alert_position"] = value::string("standard");
    return request.serialize();
}

}  // namespace orv::vek::plugin::filex
