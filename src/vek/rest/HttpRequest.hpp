#pragma once

#include <cpprest/base_uri.h>
#include <cpprest/http_headers.h>
#include <cpprest/json.h>

#include <vector>

namespace web::http {
class http_request;
}

namespace orv::vek::rest {

// A detached copy of what a handler needs of an incoming request, so that it can be
// copied, logged and carried across the plug-in boundary as JSON text. A body sent as
// JSON is held parsed (and the byte body stays empty); any other body is held as bytes.
class HttpRequest {
public:
    // Empty body, null JSON, no headers, empty method, both URIs "/".
    HttpRequest();
    HttpRequest(web::uri requestUri, web::uri relativeUri, utility::string_t method, web::http::http_headers headers,
                web::json::value jsonBody, std::vector<unsigned char> body = {});
    // Reads the whole body and waits for it. A JSON body that the HTTP library cannot read
    // raises its error (web::json::json_exception or web::http::http_exception).
    explicit HttpRequest(const web::http::http_request& request);

    HttpRequest(const HttpRequest&) = default;
    HttpRequest& operator=(const HttpRequest&) = default;
    // A moved-from request is the empty default request again.
    HttpRequest(HttpRequest&& other);
    HttpRequest& operator=(HttpRequest&& other);
    ~HttpRequest() = default;

    void swap(HttpRequest& other) noexcept;

    const std::vector<unsigned char>& body() const { return body_; }
    const web::json::value& jsonBody() const { return json_body_; }
    const web::http::http_headers& headers() const { return headers_; }
    // The HTTP library's method type ("GET", "POST", ...).
    const utility::string_t& method() const { return method_; }
    // The request URI relative to the path of the listener that received it.
    const web::uri& relativeUri() const { return relative_uri_; }
    const web::uri& requestUri() const { return request_uri_; }

private:
    std::vector<unsigned char> body_;
    web::json::value json_body_;
    web::http::http_headers headers_;
    utility::string_t method_;
    web::uri relative_uri_;
    web::uri request_uri_;
};

}  // namespace orv::vek::rest
