#pragma once

#include "vek/rest/HttpsPortLease.hpp"

#include <cpprest/base_uri.h>

#include <functional>
#include <memory>
#include <vector>

namespace web::http {
class http_request;
class http_response;
}  // namespace web::http
namespace web::http::experimental::listener {
class http_listener;
}
namespace orv::vek::config {
class VekConfig;
}

namespace orv::vek::rest {

class HttpResponse;

// A plug-in's handler: it gets the request by value and answers it itself (send_response).
using PluginHandler = std::function<void(web::http::http_request)>;

// One HTTP address served for a plug-in's lifetime, opened on 127.0.0.1 whatever host the base
// URI names (over TLS for "https", with the identity bound to the port). Every request passes
// the same gate: 404 for a path it does not serve, 405 for a method it does not serve, the CORS
// pre-flight answer for OPTIONS, the consent check (401 without consent), then the handler, any
// exception answered with the error body (412). Destroying it closes the address and waits
// until the requests it is serving are answered.
class RestListener {
public:
    // Opens the configured listener and waits until it is open; a failure to open leaves
    // the constructor as the HTTP library's error. An HTTPS listener comes with the hold on
    // its port.
    explicit RestListener(std::unique_ptr<web::http::experimental::listener::http_listener> listener,
                          detail::HttpsPortLease port = {});
    RestListener(RestListener&& other) noexcept;
    RestListener& operator=(RestListener&& other) noexcept;
    RestListener(const RestListener&) = delete;
    RestListener& operator=(const RestListener&) = delete;
    ~RestListener();

private:
    bool opened_ = false;
    // Released after the listener is closed.
    detail::HttpsPortLease port_;
    std::unique_ptr<web::http::experimental::listener::http_listener> listener_;
};

// Serves `base` itself only (with or without a trailing slash, whatever the query).
RestListener make_exact_path_listener(const config::VekConfig& config, const web::uri& base,
                                      const std::vector<utility::string_t>& methods, PluginHandler handler);
// Serves `base` and every path below it.
RestListener make_subtree_listener(const config::VekConfig& config, const web::uri& base,
                                   const std::vector<utility::string_t>& methods, PluginHandler handler);
// For a plug-in that routes every path and answers its own pre-flight: OPTIONS goes to the
// handler directly, every other method through the consent check.
RestListener make_passthrough_listener(const config::VekConfig& config, const web::uri& base, PluginHandler handler);

// Sends the answer without waiting for it to go out. A failure to send (the client left) is
// logged at debug; it must never be left unobserved, which would end the process.
void send_response(const web::http::http_request& request, const HttpResponse& response);
void send_response(const web::http::http_request& request, const web::http::http_response& response);

}  // namespace orv::vek::rest
