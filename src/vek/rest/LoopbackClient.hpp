#pragma once

#include <cpprest/http_headers.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

// An HTTPS client for the listeners of this machine's own processes: the service calling its
// own routes, the service calling a per-user agent. It connects to 127.0.0.1 only, whatever host
// the configuration names, and trusts exactly one certificate: the one the process's TLS
// identity source (set_tls_identity_source) gives for 127.0.0.1 and the port, the one its own
// listener there presents. The certificate must also be valid for the expected host name. One
// connection per call, closed at its end; nothing is shared between calls.

namespace orv::vek::rest {

// Longest answer body a call reads unless it asks for another bound; a longer one fails the call.
constexpr std::size_t default_max_loopback_answer_bytes = 16 * 1024 * 1024;

struct LoopbackRequest {
    // The HTTP method's text ("POST").
    std::string method;
    // Path and query, beginning with "/".
    std::string target;
    web::http::http_headers headers;
    // Sent with "Content-Length"; "Content-Type" comes from `headers`.
    std::string body;
};

struct LoopbackAnswer {
    unsigned short status = 0;
    web::http::http_headers headers;
    std::string body;
};

struct LoopbackCallOptions {
    // Bounds the whole call, from the connection to the last byte of the answer. Without one
    // the call waits until it is answered, the listener closes the connection, or this
    // process stops serving (stop_serving), whichever comes first.
    std::optional<std::chrono::milliseconds> timeout;
    std::size_t maxAnswerBytes = default_max_loopback_answer_bytes;
};

// Sends the request to https://127.0.0.1:<port> and reads the whole answer. `host` is the name
// the certificate must be valid for ("localhost", or an IP address) and the "Host" header.
// Raises web::http::http_exception when the port has no identity, the connection, the TLS
// handshake or the certificate check fails, the time-out passes (std::errc::timed_out), the
// process stops serving (std::errc::operation_canceled) or the answer is malformed or too long.
LoopbackAnswer call_loopback(const std::string& host, int port, const LoopbackRequest& request,
                             const LoopbackCallOptions& options);

}  // namespace orv::vek::rest
