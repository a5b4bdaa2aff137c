/*
 * Sends HTTPS requests to a loopback port through cpprest and delivers each reply, or the
 * exception that prevented it, in a std::future. The request is built first, the whole body is
 * read once the response arrives, and a last continuation fills the promise. The blocking call
 * only waits for that future. Copies of a client share one cpprest client.
 */
#include "support/HttpsClient.hpp"

#include <boost/algorithm/string/predicate.hpp>
#include <cpprest/http_client.h>

#include <chrono>
#include <cstdlib>
#include <mutex>

namespace orv::test {

struct HttpsClient::Impl {
    explicit Impl(web::http::client::http_client client) : client(std::move(client)) {}
    web::http::client::http_client client;
};

namespace {

web::http::client::http_client make_client(int port, std::string trustedCertificatePem)
{
    // The library loads OpenSSL's default trust store into every new connection, which costs
    // tens of milliseconds each and serialises the connections a test opens at once. A test
    // client trusts its own certificate only, so the default store of the test program is
    // made empty.
    static std::once_flag emptyDefaultStore;
    // This changes the environment of the whole process and replaces values already set, so it
    // also reaches other code that loads the default store later.
    std::call_once(emptyDefaultStore, [] {
        ::setenv("SSL_CERT_FILE", "/dev/null", 1);
        ::setenv("SSL_CERT_DIR", "/dev/null", 1);
    });
    web::http::client::http_client_config config;
    config.set_timeout(std::chrono::seconds(30));
    config.set_validate_certificates(true);
    // The callback runs after this function has returned, so it owns the PEM text instead of
    // referring to the parameter.
    config.set_ssl_context_callback([pem = std::move(trustedCertificatePem)](boost::asio::ssl::context& context) {
        context.add_certificate_authority(boost::asio::buffer(pem));
    });
    // With validation on, the server's certificate has to cover the address 127.0.0.1.
    return web::http::client::http_client(web::uri("https://127.0.0.1:" + std::to_string(port)), config);
}

web::http::http_request make_request(const std::string& method, const std::string& pathAndQuery,
                                     const HeaderList& headers, const std::string& body,
                                     const std::string& contentType)
{
    web::http::http_request request(method);
    request.set_request_uri(web::uri(pathAndQuery));
    for (const auto& [name, value] : headers) {
        request.headers().add(name, value);
    }
    // Without a body `contentType` is ignored, and a Content-Type is sent only if `headers` holds
    // one.
    if (!body.empty()) {
        request.set_body(body, contentType);
    }
    return request;
}

pplx::task<HttpsReply> read_reply(web::http::http_response response)
{
    // `true` skips the check of the content type, which would otherwise refuse a body not marked
    // as text. The lambda holds `response` for its status and headers.
    return response.extract_utf8string(true).then([response](std::string body) {
        HttpsReply reply;
        reply.status = response.status_code();
        for (const auto& [name, value] : response.headers()) {
            reply.headers.emplace_back(name, value);
        }
        reply.body = std::move(body);
        return reply;
    });
}

}  // namespace

std::optional<std::string> HttpsReply::header(const std::string& name) const
{
    // The first match wins when a header is repeated.
    for (const auto& [key, value] : headers) {
        if (boost::algorithm::iequals(key, name)) {
            return value;
        }
    }
    return std::nullopt;
}

// Parses anew at each call and throws when the body is not JSON.
web::json::value HttpsReply::json() const
{
    return web::json::value::parse(body);
}

HttpsClient::HttpsClient(int port, std::string trustedCertificatePem)
    : impl_(std::make_shared<Impl>(make_client(port, std::move(trustedCertificatePem))))
{
}

HttpsReply HttpsClient::request(const std::string& method, const std::string& pathAndQuery,
                                const HeaderList& headers, const std::string& body,
                                const std::string& contentType) const
{
    return requestAsync(method, pathAndQuery, headers, body, contentType).get();
}

std::future<HttpsReply> HttpsClient::requestAsync(const std::string& method, const std::string& pathAndQuery,
                                                  const HeaderList& headers, const std::string& body,
                                                  const std::string& contentType) const
{
    // A std::promise cannot be copied; sharing it keeps the continuation's lambda copyable.
    auto promise = std::make_shared<std::promise<HttpsReply>>();
    auto future = promise->get_future();
    // The client is kept alive by the continuation until the reply is read.
    auto impl = impl_;
    // An invalid path throws from make_request straight to the caller, not through the future.
    impl->client.request(make_request(method, pathAndQuery, headers, body, contentType))
        .then([](web::http::http_response response) { return read_reply(std::move(response)); })
        .then([promise, impl](pplx::task<HttpsReply> reply) {
            // Taking the task instead of its value makes this step run after a failure too; get()
            // then rethrows and the future receives the exception.
            try {
                promise->set_value(reply.get());
            } catch (...) {
                promise->set_exception(std::current_exception());
            }
        });
    return future;
}

}  // namespace orv::test
