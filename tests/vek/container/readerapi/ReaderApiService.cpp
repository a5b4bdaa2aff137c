/*
 * Puts the reader-API container into a service's data folder, starts the service and talks to it
 * as a web page would. start() copies the library, hashes the copy, stores its record and the
 * settings, and only then launches the process, so the service finds them all at startup.
 * ReaderApiPage then builds each HTTP request by hand, sends it over its one connection and waits
 * for the reply before returning a PageAnswer.
 */
#include "ReaderApiService.hpp"

#include "framework/memory/ByteBuffer.hpp"
#include "openssl-wrapper/hash/SslHash.hpp"
#include "vek/config/RunMode.hpp"
#include "vek/core/VekRegistry.hpp"
#include "vek/reader/ReaderId.hpp"
#include "vek/windows/service/VekWindowsService.hpp"

#include "support/ScopedEnvironment.hpp"

#include <filesystem>

namespace orv::test {

namespace fs = std::filesystem;

// The rig is declared before the service, so it is built first and destroyed last, and outlives
// the service that uses it.
ReaderApiService::ReaderApiService(std::string friendlyName, std::size_t vpcdEntries)
    : rig(std::move(friendlyName), vpcdEntries), service(ORV_VEK_SERVICE_PATH)
{
}

void ReaderApiService::start(const std::vector<std::pair<std::string, std::string>>& settings)
{
    const fs::path library = service.dataFolder() / "plugins" / "readerapi" / "2.1.0" / "orv-readerapi-container.so";
    fs::create_directories(library.parent_path());
    fs::copy_file(ORV_READERAPI_CONTAINER, library, fs::copy_options::overwrite_existing);
    // The digest is taken from the copy in the plugin folder, the same file whose path goes into
    // the record, so path and hash describe one file.
    const auto digest =
        openssl::hash<openssl::digest_t::sha256>(openssl::Digest<2>(), boost::filesystem::path(library.string()));
    const std::string hash = framework::memory::ByteBuffer(digest.begin(), digest.end()).toHexString();
    {
        // The service's own settings store writes the record, with its checksum.
        ScopedEnvironment data("ORV_PROGRAM_DATA", service.programData().string());
        vek::VekRegistry(vek::windows::service::createConfig(service.port(), "https://localhost", "",
                                                             vek::config::run_mode_t::server, 60))
            .storePluginFileInfos({{library.string(), hash, vek::plugin::INSTALLED}});
    }
    for (const auto& [key, value] : settings) {
        service.setSetting(key, value);
    }
    service.start();
}

// The reader's name goes into the address as the id that make_reader_id derives from it. The query
// is appended as given, without escaping, and an empty one leaves out the question mark too.
std::string ReaderApiService::path(const std::string& readerName, const std::string& operation,
                                   const std::string& query) const
{
    return "/v2/containers/readerapi-v2-1-0/" + vek::reader::make_reader_id(readerName) + "/" + operation +
           (query.empty() ? "" : "?" + query);
}

// The object check comes first, so a null body, as left by a reply that could not be parsed, gives
// -1 instead of an exception.
int PageAnswer::code() const
{
    return body.is_object() && body.has_integer_field("code") ? body.at("code").as_integer() : -1;
}

ReaderApiPage::ReaderApiPage(const ServiceProcess& service, std::string origin, std::string token)
    : origin_(std::move(origin)),
      token_(std::move(token)),
      port_(service.port()),
      connection_(std::make_unique<TlsConnection>(service.port(), service.certificatePem(), std::chrono::seconds(30)))
{
}

PageAnswer ReaderApiPage::get(const std::string& path)
{
    return send("GET", path, "");
}

PageAnswer ReaderApiPage::post(const std::string& path, const web::json::value& body)
{
    return send("POST", path, body.serialize());
}

PageAnswer ReaderApiPage::post(const std::string& path, const std::string& bodyText)
{
    return send("POST", path, bodyText);
}

// Request and reply alternate on one connection without any locking, so threads that send at the
// same time each need a page of their own.
PageAnswer ReaderApiPage::send(const std::string& method, const std::string& path, const std::string& bodyText)
{
    std::string request = method + " " + path + " HTTP/1.1\r\nHost: localhost:" + std::to_string(port_) +
                          "\r\nConnection: keep-alive\r\n";
    if (!origin_.empty()) {
        request += "Origin: " + origin_ + "\r\n";
    }
    if (!token_.empty()) {
        request += "X-Authentication-Token: " + token_ + "\r\n";
    }
    if (method == "POST") {
        // The length counts the bytes of the text, and is sent as 0 for an empty POST body.
        request += "Content-Type: application/json\r\nContent-Length: " + std::to_string(bodyText.size()) + "\r\n";
    }
    connection_->send(request + "\r\n" + bodyText);
    const Reply reply = connection_->readReply();
    PageAnswer answer{reply.status, web::json::value::null()};
    // A body that is not JSON is no failure here: the status is still returned and the body stays
    // null. Calling data() on such an answer throws.
    try {
        answer.body = web::json::value::parse(reply.body);
    } catch (const web::json::json_exception&) {
    }
    return answer;
}

}  // namespace orv::test
