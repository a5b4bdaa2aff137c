/*
 * Handles the page's download and upload requests, each on an exact-path listener that the plug-in
 * holds. A request first completes its configuration for the container, then learns from the
 * container where the file goes or lies, moves the bytes and answers with the container's headers
 * merged in. A refusal by the container is passed back with the refusal's own answer and without a
 * notification. Another standard exception becomes an error answer. A notification is shown only
 * after the answer, and only when the request's flag had been read by then.
 */
#include "vek/plugin/filex/VekFileExchangePlugin.hpp"

#include "framework/BasicException.hpp"
#include "framework/logging/Log.hpp"
#include "vek/VekException.hpp"
#include "vek/core/VekRegistry.hpp"
#include "vek/dialog/VekDialog.hpp"
#include "vek/filex/AppId.hpp"
#include "vek/filex/MimeType.hpp"
#include "vek/plugin/filex/ContainerForward.hpp"
#include "vek/plugin/filex/DownloadReceiver.hpp"
#include "vek/plugin/filex/TypeFolder.hpp"
#include "vek/plugin/filex/data/FileExchangeNotices.hpp"
#include "vek/plugin/filex/data/FrontEndSerializer.hpp"
#include "vek/rest/HttpResponse.hpp"
#include "vek/rest/VekRestUtils.hpp"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/filesystem/operations.hpp>
#include <cpprest/filestream.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orv::vek::filex {

namespace {

namespace logging = framework::logging;
namespace fs = boost::filesystem;
using config::VekConfig;
using notice_t = std::string (*)(const web::http::http_headers&);

// Title and text come as functions, not strings, because their language is known only from the
// request's headers.
void notify(const VekConfig& config, const web::http::http_headers& headers, notice_t title, notice_t text)
{
    dialog::show_message_dialog(config, title(headers), text(headers), static_cast<unsigned>(config.getTimeout()));
}

void reply(const web::http::http_request& request, const rest::HttpResponse& response)
{
    rest::send_response(request, response);
}

// The answer with the container's headers over its own, but for the type of its own body.
web::http::http_response with_headers(const rest::HttpResponse& response, const web::http::http_headers& headers)
{
    web::http::http_response answer = rest::to_http_response(response);
    for (const auto& [name, text] : headers) {
        if (!boost::iequals(name, web::http::header_names::content_type)) {
            // Assignment replaces a header of the same name that the answer already has and adds
            // one it lacks.
            answer.headers()[name] = text;
        }
    }
    return answer;
}

void handle_download_request(const VekConfig& configuration, web::http::http_request request)
{
    // Completed anew for each request, so a container configuration deployed after start-up is
    // found by the next request.
    const VekConfig config = make_container_config(configuration);
    FRAMEWORK_LOG(logging::channel_core, logging::debug, "Handled POST download");
    const web::http::http_headers headers = request.headers();
    std::optional<DownloadReceiver> receiver;
    try {
        // A substring search, because the header also carries the form's boundary:
        // "multipart/form-data; boundary=x" passes.
        if (utility::conversions::to_utf8string(headers.content_type()).find("multipart/form-data") ==
            std::string::npos) {
            FRAMEWORK_THROW(
                framework::InvalidArgumentException("Invalid Content-Type header, expected multipart/form-data"));
        }
        // Built in place only after the type check; until then the optional is empty, which the
        // failure branch relies on.
        receiver.emplace(config, request);
        receiver->receive();
        const DownloadInput& input = receiver->input();
        const FileExchangeFileInfo info(input.entity(), input.type(), receiver->location().full);
        const auto json = FrontEndSerializer::serializeFileInfo(get_app_id(headers), receiver->location().root, info);
        rest::send_response(request, with_headers(rest::make_success_response(json, config, headers),
                                                  receiver->location().headers));
        // Read before the reset, since the input belongs to the receiver and the reference to it
        // ends there.
        const bool notified = input.notify_on_completion();
        receiver.reset();
        if (notified) {
            notify(config, headers, download_success_title, download_success_text);
        }
    } catch (const ContainerRefusal& refusal) {
        // Caught before std::exception so that the container's own status and body reach the page
        // unchanged.
        reply(request, refusal.answer);
    } catch (const std::exception&) {
        reply(request, rest::make_response(config, headers, std::current_exception()));
        // An empty receiver means the request failed before the form was read, so no wish to be
        // notified is known. A flag that had not yet arrived also counts as false.
        const bool notified = receiver && receiver->input().notify_on_completion();
        receiver.reset();
        if (notified) {
            notify(config, headers, download_failure_title, download_failure_text);
        }
    }
}

// The file to send, opened as the owner of its type's root: a regular file only.
int open_upload(const ContainerLocation& location, std::uint64_t& size)
{
    // Lives until the function returns, so both the open and the checks below happen while it is
    // in force.
    const plugin::filex::TypeFolder folder(location.root, r);
    const int fd = ::open(location.full.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status {};
    // The status is taken from the open descriptor, not from the name, so the type check and the
    // size belong to the very file that is sent.
    if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        if (fd >= 0) {
            ::close(fd);
        }
        FRAMEWORK_LOG(logging::channel_core, logging::error,
                      "No access to upload the file \"" << location.full.string() << "\"");
        FRAMEWORK_THROW(VekIoNoReadAccessException());
    }
    size = static_cast<std::uint64_t>(status.st_size);
    return fd;
}

void handle_upload_request(const VekConfig& configuration, web::http::http_request request)
{
    const VekConfig config = make_container_config(configuration);
    FRAMEWORK_LOG(logging::channel_core, logging::debug, "Handled POST upload");
    const web::http::http_headers headers = request.headers();
    bool notified = false;
    try {
        const UploadInput input = FrontEndSerializer::parseUploadInput(request.extract_json().get());
        // Kept outside the try block so the failure branch can see it. A body that cannot be
        // parsed leaves it false, and no notification follows.
        notified = input.notify_on_completion;
        get_app_id(headers);
        const ContainerLocation location =
            ask_container(config, headers, FrontEndSerializer::serializeUploadInput(input), "upload-internal");
        std::uint64_t size = 0;
        // This descriptor has to stay open until the stream is open, because its /proc/self/fd
        // entry disappears when it is closed. Afterwards the stream has a descriptor of its own.
        const int fd = open_upload(location, size);
        // The stream reads the file opened above, whatever the name points to by now.
        auto stream = concurrency::streams::file_stream<std::uint8_t>::open_istream("/proc/self/fd/" + std::to_string(fd))
                          .get();
        ::close(fd);
        const FileExchangeFileInfo info(input.entity, input.type, location.full);
        const rest::HttpResponse answer(location.headers, stream, size, get_mime_type(info));
        // Waiting here puts the success notification after the sending, and a failed send raises
        // into the handler below instead of being lost.
        request.reply(with_headers(answer, location.headers)).get();
        if (notified) {
            notify(config, headers, upload_success_title, upload_success_text);
        }
    } catch (const ContainerRefusal& refusal) {
        reply(request, refusal.answer);
    } catch (const std::exception&) {
        reply(request, rest::make_response(config, headers, std::current_exception()));
        if (notified) {
            notify(config, headers, upload_failure_title, upload_failure_text);
        }
    }
}

}  // namespace

VekConfig make_container_config(const VekConfig& config)
{
    VekConfig completed = config;
    const fs::path file = config.getApplicationDataPath() / "plugins" / "file-exchange" / "1.4.3" / "config.json";
    boost::system::error_code error;
    // Both settings must be empty: a configuration that names either one is returned as it came.
    // With the error code, a path that cannot be examined counts as absent instead of raising.
    if (config.getContainerConfigPath().empty() && config.getContainerName().empty() && fs::exists(file, error)) {
        completed.setContainerConfigPath(file);
        completed.setContainerName("file-exchange");
    }
    return completed;
}

FileExchangePlugin::FileExchangePlugin(const VekRegistry& registry)
{
    const VekConfig& config = registry.getConfig();
    const std::vector<utility::string_t> post{web::http::methods::POST};
    rest::ListenerOptions streamed;
    // The download form can be as large as max_download_bytes, 16 shifted left by 30 or
    // 17179869184 bytes, so its body is read as it arrives instead of being gathered first.
    streamed.streamedBody = true;
    streamed.maxBodyBytes = max_download_bytes;
    listeners_.push_back(rest::make_exact_path_listener(
        config, rest::make_uri(config, container_path() + "/download"), post,
        [config](web::http::http_request request) { handle_download_request(config, std::move(request)); }, streamed));
    // No streaming options here: an upload request carries only a small JSON body, and the file
    // travels in the answer. Both lambdas capture the configuration by value, so they hold no
    // reference into the registry.
    listeners_.push_back(rest::make_exact_path_listener(
        config, rest::make_uri(config, container_path() + "/upload"), post,
        [config](web::http::http_request request) { handle_upload_request(config, std::move(request)); }));
}

}  // namespace orv::vek::filex
