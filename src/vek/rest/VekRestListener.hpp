#pragma once

#include "vek/rest/FrontLimits.hpp"
#include "vek/rest/HttpsPortLease.hpp"

#include <cpprest/base_uri.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace web::http {
class http_request;
class http_response;
}  // namespace web::http
namespace orv::vek::config {
class VekConfig;
}

namespace orv::vek::rest {

class HttpResponse;

// A plug-in's handler: it gets the request by value and answers it itself (send_response).
using PluginHandler = std::function<void(web::http::http_request)>;

// How a listener's handler runs.
struct ListenerOptions {
    // The handler never waits on a card, a dialog, a file lock or the network, so it runs on
    // the I/O thread that read the request instead of a handler thread.
    bool nonBlocking = false;
    // Longer request bodies are answered 413 without being read.
    std::size_t maxBodyBytes = default_max_body_bytes;
    // The handler runs once the request's header is read and reads the body from the request's
    // stream as it arrives; a stalled or cut body ends those reads with an exception.
    bool streamedBody = false;
};

namespace detail {
struct ListenerActivity;
}

// One HTTPS address served for a plug-in's lifetime, opened on 127.0.0.1 whatever host the base
// URI names, with the identity bound to the port. Every request passes the same gate: 404 for a
// path it does not serve, 405 for a method it does not serve, the CORS pre-flight answer for
// OPTIONS, the consent check (401 without consent), then the handler, any exception answered
// with the error body (412). Destroying it closes the address and lets the requests it is
// serving end (up to drain_timeout).
class RestListener {
public:
    RestListener(detail::HttpsPortLease port, std::shared_ptr<detail::ListenerActivity> activity);
    RestListener(RestListener&& other) noexcept;
    RestListener& operator=(RestListener&& other) noexcept;
    RestListener(const RestListener&) = delete;
    RestListener& operator=(const RestListener&) = delete;
    ~RestListener();

private:
    void close() noexcept;

    bool opened_ = false;
    detail::HttpsPortLease port_;
    std::shared_ptr<detail::ListenerActivity> activity_;
};

// Serves `base` itself only (with or without a trailing slash, whatever the query).
RestListener make_exact_path_listener(const config::VekConfig& config, const web::uri& base,
                                      const std::vector<utility::string_t>& methods, PluginHandler handler,
                                      const ListenerOptions& options = {});
// Serves `base` and every path below it.
RestListener make_subtree_listener(const config::VekConfig& config, const web::uri& base,
                                   const std::vector<utility::string_t>& methods, PluginHandler handler,
                                   const ListenerOptions& options = {});
// For a plug-in that routes every path and answers its own pre-flight: OPTIONS goes to the
// handler directly, every other method through the consent check.
RestListener make_passthrough_listener(const config::VekConfig& config, const web::uri& base, PluginHandler handler,
                                       const ListenerOptions& options = {});

// Sends the answer without waiting for it to go out. A failure to send (answered twice) is
// logged at debug.
void send_response(const web::http::http_request& request, const HttpResponse& response);
void send_response(const web::http::http_request& request, const web::http::http_response& response);

// Ends serving on every HTTPS port of the process (a stop or pause of the service): no new
// connections, the requests already read get their answers, then the connections close.
// Waits up to `timeout` for running handlers; false when some are still running.
bool stop_serving(std::chrono::milliseconds timeout);

// Handlers of the process running now, those left behind by a stop included.
std::size_t running_handlers();

// How often this process has stopped serving so far: a wait that must end with the service
// watches it change.
std::uint64_t serving_stop_count();

}  // namespace orv::vek::rest
