#pragma once

#include <cpprest/json.h>

#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orv::test {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// What a server answered, read in full.
struct HttpsReply {
    int status = 0;
    HeaderList headers;
    std::string body;

    // The value of a header, its name compared without regard to letter case.
    std::optional<std::string> header(const std::string& name) const;
    web::json::value json() const;
};

// A client of https://127.0.0.1:<port> that trusts one certificate only, over keep-alive
// connections (concurrent requests open more of them).
class HttpsClient {
public:
    HttpsClient(int port, std::string trustedCertificatePem);

    // `body`, when not empty, is sent with `contentType`.
    HttpsReply request(const std::string& method, const std::string& pathAndQuery, const HeaderList& headers = {},
                       const std::string& body = {}, const std::string& contentType = "application/json") const;
    std::future<HttpsReply> requestAsync(const std::string& method, const std::string& pathAndQuery,
                                         const HeaderList& headers = {}, const std::string& body = {},
                                         const std::string& contentType = "application/json") const;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace orv::test
