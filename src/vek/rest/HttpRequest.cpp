#include "vek/rest/HttpRequest.hpp"

#include <cpprest/http_msg.h>

#include <algorithm>
#include <cctype>
#include <utility>

namespace orv::vek::rest {
namespace {

bool contains_ignoring_case(const std::string& text, const std::string& part)
{
    const auto found = std::search(text.begin(), text.end(), part.begin(), part.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
    return found != text.end();
}

// HTTP/1.1 sends a body with a Content-Length or a Transfer-Encoding; without either, or
// with a length of 0, there is none.
bool has_body(const web::http::http_headers& headers)
{
    return headers.has(web::http::header_names::transfer_encoding) || headers.content_length() > 0;
}

}  // namespace

HttpRequest::HttpRequest() : relative_uri_("/"), request_uri_("/") {}

HttpRequest::HttpRequest(web::uri requestUri, web::uri relativeUri, utility::string_t method,
                         web::http::http_headers headers, web::json::value jsonBody, std::vector<unsigned char> body)
    : body_(std::move(body)),
      json_body_(std::move(jsonBody)),
      headers_(std::move(headers)),
      method_(std::move(method)),
      relative_uri_(std::move(relativeUri)),
      request_uri_(std::move(requestUri))
{
}

HttpRequest::HttpRequest(const web::http::http_request& request) : HttpRequest()
{
    utility::string_t contentType;
    request.headers().match(web::http::header_names::content_type, contentType);
    // The JSON extraction consumes the body, so a JSON request keeps no bytes; the
    // library checks the content type again and decodes the character set. A request
    // without a body (most GETs) has nothing to wait for, so no extraction task is started.
    if (!has_body(request.headers())) {
        // Null JSON and no bytes, as an empty body gives.
    } else if (contains_ignoring_case(contentType, "application/json")) {
        json_body_ = request.extract_json().get();
    } else {
        body_ = request.extract_vector().get();
    }
    headers_ = request.headers();
    method_ = request.method();
    request_uri_ = request.request_uri();
    relative_uri_ = request.relative_uri();
}

HttpRequest::HttpRequest(HttpRequest&& other) : HttpRequest()
{
    swap(other);
}

HttpRequest& HttpRequest::operator=(HttpRequest&& other)
{
    HttpRequest taken(std::move(other));
    swap(taken);
    return *this;
}

void HttpRequest::swap(HttpRequest& other) noexcept
{
    using std::swap;
    swap(body_, other.body_);
    swap(json_body_, other.json_body_);
    swap(headers_, other.headers_);
    swap(method_, other.method_);
    swap(relative_uri_, other.relative_uri_);
    swap(request_uri_, other.request_uri_);
}

}  // namespace orv::vek::rest
