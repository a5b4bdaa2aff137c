/*
 * Answers requests for the logs: an empty path gets the list of log files, one segment gets that
 * file as a download, and a longer path is refused as an invalid method. The exposure check runs
 * before the path is looked at, so it covers the list as well as the files. A requested name is
 * matched against the listing, then opened through its folder's handle, and the stream and size
 * from that one descriptor go into the response.
 */
#include "framework/BasicException.hpp"
#include "framework/filesystem/ConfinedPath.hpp"
#include "framework/filesystem/FolderHandle.hpp"
#include "vek/VekException.hpp"
#include "vek/core/LogFiles.hpp"
#include "vek/plugin/admin/AdminRoutes.hpp"
#include "vek/plugin/admin/TokenGate.hpp"
#include "vek/plugin/admin/data/Serializer.hpp"
#include "vek/rest/VekRestUtils.hpp"

#include <boost/algorithm/string/split.hpp>
#include <cpprest/filestream.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace orv::vek::admin {
namespace {

// Decoding comes before splitting, so an encoded slash separates too: "/a%2Fb" gives "a" and "b",
// and no segment can hold a slash. Empty parts are dropped, so "/a.log/" gives just "a.log" and
// "/" gives nothing.
std::vector<std::string> path_segments(const rest::HttpRequest& request)
{
    std::vector<std::string> segments;
    const std::string path = web::uri::decode(request.relativeUri().path());
    boost::split(segments, path, [](char c) { return c == '/'; });
    segments.erase(std::remove(segments.begin(), segments.end(), std::string()), segments.end());
    return segments;
}

// The listed log file of that name: only names the list shows are served, since the log folder
// is also the data folder (consent records, settings and keys lie beside the logs).
std::optional<boost::filesystem::path> find_log_file(const VekRegistry& registry, const std::string& name)
{
    if (!framework::filesystem::is_plain_name(name)) {
        return std::nullopt;
    }
    for (const auto& file : get_log_files(registry)) {
        // The comparison is exact, letter case included, and the path returned is the listing's
        // own, not one built from the request.
        if (file.filename().string() == name) {
            return file;
        }
    }
    return std::nullopt;
}

// The file opened without following a link in its place, checked regular and sized on the open
// descriptor; the stream is opened through that descriptor, so a file swapped in meanwhile is
// not what is sent.
std::optional<std::pair<concurrency::streams::istream, std::uint64_t>> open_log_file(
    const boost::filesystem::path& file)
{
    const framework::filesystem::FolderHandle folder(file.parent_path().string());
    std::optional<framework::filesystem::OpenedFile> opened = folder.openRegularFile(file.filename().string());
    if (!opened) {
        return std::nullopt;
    }
    // The open must finish while `opened` still holds the descriptor this path names, hence the
    // wait with get().
    auto stream = concurrency::streams::fstream::open_istream(opened->descriptorPath()).get();
    return std::make_pair(std::move(stream), opened->size());
}

rest::HttpResponse log_file_response(const AdminContext& context, const rest::HttpRequest& request,
                                     const std::string& name)
{
    const std::optional<boost::filesystem::path> file = find_log_file(context.registry, name);
    // A name that is not listed and a listed file that openRegularFile does not return end in the
    // same exception.
    auto opened = file ? open_log_file(*file) : std::nullopt;
    if (!opened) {
        FRAMEWORK_THROW(framework::InvalidArgumentException("File does not exist"));
    }
    // Only the headers of an ordinary success answer are taken over; content type and disposition
    // are then set for a download.
    web::http::http_headers headers =
        rest::make_success_response_no_data(context.registry.getConfig(), request.headers()).headers();
    headers.set_content_type("text/plain");
    headers["content-disposition"] = "attachment; filename=\"" + name + "\"";
    return rest::HttpResponse(std::move(headers), std::move(opened->first), opened->second, "text/plain");
}

// Returns when the configured level admits the request and throws otherwise. Under the protected
// level only the gate's verdict counts: its response is dropped, and this exception replaces
// whatever code it carried.
void check_exposure(const AdminContext& context, const rest::HttpRequest& request)
{
    switch (context.registry.getLogExposeLevel()) {
        case log::expose_private:
            FRAMEWORK_THROW(security::VekSecurityLogFileNotAllowedException(
                "Log expose level private does not allow you to view the log files"));
        case log::expose_protected:
            if (!validateJWT(request, context.registry).passed()) {
                FRAMEWORK_THROW(security::VekSecurityLogFileNotAllowedException(
                    "JWT validation failed when trying to retrieve the log files"));
            }
            break;
        case log::expose_public:
            break;
    }
}

}  // namespace

rest::HttpResponse handle_log_request(const AdminContext& context, const rest::HttpRequest& request)
{
    check_exposure(context, request);
    const std::vector<std::string> segments = path_segments(request);
    if (segments.empty()) {
        return rest::make_success_response(log_files_to_json(get_log_files(context.registry)),
                                           context.registry.getConfig(), request.headers());
    }
    if (segments.size() == 1) {
        return log_file_response(context, request, segments.front());
    }
    return invalid_method(context, request);
}

}  // namespace orv::vek::admin
