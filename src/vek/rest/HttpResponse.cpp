/*
 * Builds the answer record in its three forms and moves it by swapping. Each constructor fills
 * only the members of its own body kind and leaves the others empty. Both move operations rest on
 * swap, so a new member must be added there too.
 */
#include "vek/rest/HttpResponse.hpp"

#include <utility>

namespace orv::vek::rest {

HttpResponse::HttpResponse(status_code_t status, web::http::http_headers headers)
    : headers_(std::move(headers)), status_code_(status)
{
}

HttpResponse::HttpResponse(status_code_t status, web::json::value jsonBody, web::http::http_headers headers)
    : json_body_(std::move(jsonBody)), headers_(std::move(headers)), status_code_(status)
{
}

HttpResponse::HttpResponse(web::http::http_headers headers, concurrency::streams::istream bodyStream,
                           std::uint64_t contentLength, utility::string_t contentType)
    : content_type_(std::move(contentType)),
      content_length_(contentLength),
      body_stream_(std::move(bodyStream)),
      headers_(std::move(headers)),
      status_code_(200)
{
}

// Starts from the empty state, so the swap leaves exactly that state in the source.
HttpResponse::HttpResponse(HttpResponse&& other) : HttpResponse(0, web::http::http_headers())
{
    swap(other);
}

HttpResponse& HttpResponse::operator=(HttpResponse&& other)
{
    // Going through a temporary keeps the content on self-assignment and releases the old content
    // when the temporary ends.
    HttpResponse taken(std::move(other));
    swap(taken);
    return *this;
}

void HttpResponse::swap(HttpResponse& other) noexcept
{
    using std::swap;
    swap(content_type_, other.content_type_);
    swap(content_length_, other.content_length_);
    swap(body_stream_, other.body_stream_);
    swap(body_, other.body_);
    swap(json_body_, other.json_body_);
    swap(headers_, other.headers_);
    swap(status_code_, other.status_code_);
}

}  // namespace orv::vek::rest
