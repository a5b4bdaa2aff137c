#pragma once

#include "support/AuthenticationToken.hpp"
#include "support/PcscRig.hpp"
#include "support/ServiceProcess.hpp"
#include "support/TlsConnection.hpp"

#include <cpprest/json.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace orv::test {

// The running vek-service with the reader-API container stored as an installed container
// (its record in "orv.json", its library in plugins/readerapi/2.1.0/), on a PcscRig.
class ReaderApiService {
public:
    explicit ReaderApiService(std::string friendlyName = "Virtual PCD", std::size_t vpcdEntries = 1);

    // Installs the container and starts the service; `settings` are set first.
    void start(const std::vector<std::pair<std::string, std::string>>& settings = {});

    // The container's address of an operation on a reader: /v2/containers/readerapi-v2-1-0/<id>/<op>.
    std::string path(const std::string& readerName, const std::string& operation,
                     const std::string& query = "") const;

    PcscRig rig;
    ServiceProcess service;
};

// What a page sees of an answer: the HTTP status and the parsed body (null when none).
struct PageAnswer {
    int status = 0;
    web::json::value body;

    const web::json::value& data() const { return body.at("data"); }
    // The error answer's "code", -1 when the answer is none.
    int code() const;
};

// One page on a keep-alive HTTPS connection: its Origin and X-Authentication-Token (each left
// out when empty) go with every request.
class ReaderApiPage {
public:
    ReaderApiPage(const ServiceProcess& service, std::string origin = "https://page.example",
                  std::string token = make_authentication_token("page"));

    PageAnswer get(const std::string& path);
    PageAnswer post(const std::string& path, const web::json::value& body);
    PageAnswer post(const std::string& path, const std::string& bodyText);

private:
    PageAnswer send(const std::string& method, const std::string& path, const std::string& bodyText);

    std::string origin_;
    std::string token_;
    int port_;
    std::unique_ptr<TlsConnection> connection_;
};

}  // namespace orv::test
