#pragma once

#include "support/HttpsClient.hpp"
#include "support/ServiceProcess.hpp"

#include <filesystem>
#include <future>
#include <memory>
#include <string>

namespace orv::test {

// The body of a create-type request that maps the type to `folder` without a dialog.
std::string create_type_body(const std::string& entity, const std::string& type, const std::filesystem::path& folder);

// The real service with the file-exchange container library installed in its data folder, and
// a page that calls the container's routes over HTTPS with the service's certificate pinned.
class FileExchangeService {
public:
    static constexpr char base_path[] = "/v2/containers/file-exchange-v1-4-3/";
    static constexpr char page_origin[] = "https://shop.example:8443";

    FileExchangeService(std::string program, const std::filesystem::path& container);

    ServiceProcess& process() { return service_; }
    const ServiceProcess& process() const { return service_; }
    // Starts the service (it loads the container) and opens the page's client.
    void start();
    // Opens the page's client only, for a service started otherwise (as another user).
    void connect();

    // `method` to base_path + route with the page's Origin (none when `origin` is empty) and the
    // JSON body, when not empty.
    HttpsReply request(const std::string& method, const std::string& route, const std::string& body = {},
                       const std::string& origin = page_origin, const HeaderList& headers = {}) const;
    HttpsReply post(const std::string& route, const std::string& body, const std::string& origin = page_origin) const
    {
        return request("POST", route, body, origin);
    }
    // The same without waiting, for routes that wait on the user.
    std::future<HttpsReply> postAsync(const std::string& route, const std::string& body) const;

private:
    ServiceProcess service_;
    std::unique_ptr<HttpsClient> client_;
};

}  // namespace orv::test
