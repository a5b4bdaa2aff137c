/*
 * Installs the file-exchange container into a service process and sends HTTPS requests to its
 * routes as a web page would. The constructor only installs; start launches the service and
 * connect then builds the client, which request and postAsync dereference, so one of the two must
 * come first.
 */
#include "support/FileExchangeService.hpp"

#include "support/InstalledContainer.hpp"

namespace orv::test {

std::string create_type_body(const std::string& entity, const std::string& type, const std::filesystem::path& folder)
{
    web::json::value body = web::json::value::object();
    body["entity"] = web::json::value::string(entity);
    body["type"] = web::json::value::string(type);
    body["show_modal"] = web::json::value::boolean(false);
    body["init_tabs_path"] = web::json::value::array({web::json::value::string(folder.string())});
    return body.serialize();
}

FileExchangeService::FileExchangeService(std::string program, const std::filesystem::path& container)
    : service_(std::move(program))
{
    // Name and version must agree with base_path, which spells them file-exchange-v1-4-3.
    install_container(service_, container, "file-exchange", "1.4.3");
}

void FileExchangeService::start()
{
    service_.start();
    connect();
}

void FileExchangeService::connect()
{
    // Reads port and certificate at this moment, so call it again if either changes.
    client_ = std::make_unique<HttpsClient>(service_.port(), service_.certificatePem());
}

HttpsReply FileExchangeService::request(const std::string& method, const std::string& route, const std::string& body,
                                        const std::string& origin, const HeaderList& headers) const
{
    // A copy, so the caller's list stays without the Origin header.
    HeaderList sent = headers;
    if (!origin.empty()) {
        sent.emplace_back("Origin", origin);
    }
    return client_->request(method, base_path + route, sent, body);
}

std::future<HttpsReply> FileExchangeService::postAsync(const std::string& route, const std::string& body) const
{
    return client_->requestAsync("POST", base_path + route, {{"Origin", page_origin}}, body);
}

}  // namespace orv::test
