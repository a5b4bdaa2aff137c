#pragma once

#include <cpprest/details/basic_types.h>

#include <cstddef>
#include <functional>

namespace web::http {
class http_request;
class http_response;
class http_headers;
}  // namespace web::http

namespace orv::vek::rest::detail {

// What a listener gives the HTTPS server of its port: the path it serves (itself and below)
// and how its requests are answered.
struct HttpsRoute {
    // The listener's path as its base URI names it ("/", "/v2", "/v2/card-readers").
    utility::string_t path;
    // Longer bodies are answered 413 without being read.
    std::size_t maxBodyBytes = 0;
    // The request goes to `dispatch` once its header is read, and its body is read into it as
    // it arrives; otherwise `dispatch` gets the complete body.
    bool streamedBody = false;
    // Called on an I/O thread; answers through the request's reply, from any thread.
    std::function<void(const web::http::http_request&)> dispatch;
    // The listener's answer of a bare status (a limit reached), with its CORS headers.
    std::function<web::http::http_response(unsigned short status, const web::http::http_headers& requestHeaders)>
        statusAnswer;
};

}  // namespace orv::vek::rest::detail
