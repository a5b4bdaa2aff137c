#pragma once

#include <cpprest/http_headers.h>
#include <cpprest/json.h>
#include <cpprest/streams.h>

#include <cstdint>
#include <vector>

namespace orv::vek::rest {

// The answer a handler returns: a status, headers and at most one body in practice (JSON,
// raw bytes or a stream with its length and content type). Copies share the stream.
class HttpResponse {
public:
    using status_code_t = std::uint16_t;

    HttpResponse(status_code_t status, web::http::http_headers headers);
    HttpResponse(status_code_t status, web::json::value jsonBody, web::http::http_headers headers);
    // A streamed body (file downloads), status 200.
    HttpResponse(web::http::http_headers headers, concurrency::streams::istream bodyStream,
                 std::uint64_t contentLength, utility::string_t contentType);

    HttpResponse(const HttpResponse&) = default;
    HttpResponse& operator=(const HttpResponse&) = default;
    // A moved-from response has status 0, no headers and no body.
    HttpResponse(HttpResponse&& other);
    HttpResponse& operator=(HttpResponse&& other);
    ~HttpResponse() = default;

    void swap(HttpResponse& other) noexcept;

    const utility::string_t& contentType() const { return content_type_; }
    std::uint64_t contentLength() const { return content_length_; }
    const concurrency::streams::istream& bodyStream() const { return body_stream_; }
    const std::vector<unsigned char>& body() const { return body_; }
    const web::json::value& jsonBody() const { return json_body_; }
    const web::http::http_headers& headers() const { return headers_; }
    status_code_t statusCode() const { return status_code_; }

private:
    utility::string_t content_type_;
    std::uint64_t content_length_ = 0;
    concurrency::streams::istream body_stream_;
    std::vector<unsigned char> body_;
    web::json::value json_body_;
    web::http::http_headers headers_;
    status_code_t status_code_ = 0;
};

}  // namespace orv::vek::rest
