/*
 * Translates between the page's JSON, the bodies sent to the container and the description of a
 * finished download. Both request bodies are built on location_body, so they name a file in the
 * same way. The file description starts from the container's own file object and then adds to it.
 */
#include "vek/plugin/filex/data/FrontEndSerializer.hpp"

#include "vek/config/VekConfig.hpp"
#include "vek/plugin/filex/data/VekFileExchangeSerializer.hpp"
#include "vek/rest/JsonFields.hpp"

#include <boost/algorithm/string/trim.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

namespace orv::vek::filex {

namespace {

using web::json::value;

// Pieces are trimmed but not dropped: " a" and " " become "a" and "", so the array keeps its
// length.
value trimmed_pieces(const std::vector<std::string>& pieces)
{
    value array = value::array(pieces.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        array[i] = value::string(boost::algorithm::trim_copy(pieces[i]));
    }
    return array;
}

value location_body(const std::string& entity, const std::string& type, const std::string& filename,
                    const std::vector<std::string>& relPath)
{
    value body = value::object();
    body["entity"] = value::string(entity);
    body["type"] = value::string(type);
    body["filename"] = value::string(filename);
    // Leaving the key out lets the container's parser see no path at all, which it keeps apart
    // from an empty one.
    if (!relPath.empty()) {
        body["rel_path"] = trimmed_pieces(relPath);
    }
    return body;
}

}  // namespace

UploadInput FrontEndSerializer::parseUploadInput(const value& body)
{
    UploadInput input;
    input.entity = rest::required_field(body, "entity").as_string();
    input.type = rest::required_field(body, "type").as_string();
    input.filename = rest::required_field(body, "filename").as_string();
    // A null pointer means the key is absent, and the list then stays empty.
    if (const value* relPath = rest::find_field(body, "rel_path")) {
        for (const auto& piece : relPath->as_array()) {
            input.rel_path.push_back(piece.as_string());
        }
    }
    if (const value* notify = rest::find_field(body, "notify_on_completion")) {
        input.notify_on_completion = notify->as_bool();
    }
    return input;
}

value FrontEndSerializer::serializeDownloadInput(const config::VekConfig& config, const DownloadInput& input)
{
    value body = location_body(input.entity(), input.type(), input.filename(), input.rel_path());
    // The container's parser takes this value when it is positive and otherwise falls back to its
    // own configuration.
    body["timeout"] = value::number(config.getTimeout());
    body["implicit_creation_type"] = value::boolean(input.implicit_creation_type());
    return body;
}

value FrontEndSerializer::serializeUploadInput(const UploadInput& input)
{
    return location_body(input.entity, input.type, input.filename, input.rel_path);
}

value FrontEndSerializer::serializeFileInfo(const std::string& appId, const boost::filesystem::path& root,
                                            const FileExchangeFileInfo& info)
{
    // The container's file object with the application and the extended time added.
    value file = plugin::filex::Serializer::serializeFile(root, info);
    file["app_id"] = value::string(appId);
    // Replaces the compact time that serializeFile wrote, YYYYMMDDTHHMMSS, under the same key.
    file["last_modification_time"] =
        value::string(boost::posix_time::to_iso_extended_string(info.getLastModificationTime()));
    return file;
}

}  // namespace orv::vek::filex
