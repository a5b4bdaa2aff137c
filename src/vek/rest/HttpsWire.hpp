#pragma once

#include <boost/beast/http/message.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace web::http {
class http_request;
class http_response;
}  // namespace web::http

namespace orv::vek::rest::detail {

// The HTTP library's request of a parsed header, with the peer's address; raises
// web::uri_exception for a request target that is no URI.
web::http::http_request make_request(const boost::beast::http::request_header<>& header,
                                     const std::string& remoteAddress);

// Hands the complete body to the request's readers.
void set_request_body(const web::http::http_request& request, std::vector<unsigned char> body);

// The status line and header block of an answer as they go out.
struct ResponseHead {
    std::string text;
    // Whether a body follows; with `length` when the answer gives it, chunked otherwise.
    bool hasBody = false;
    std::optional<std::uint64_t> length;
};

// Framing headers (Content-Length, Transfer-Encoding, Connection) are the server's own; a
// header whose name or value would break the header block is left out.
ResponseHead make_response_head(const web::http::http_response& response, bool headRequest, bool keepAlive);

}  // namespace orv::vek::rest::detail
