/*
 * Converts between Beast's parsed request headers and the cpprest messages that listeners work
 * with. A request is built from its header alone, and its complete body can be attached later. For
 * an answer, the status line and headers are written as text, with the framing worked out here and
 * reported in the returned head, so that the sender knows whether a body follows and how long it
 * is.
 */
#include "vek/rest/HttpsWire.hpp"

#include "framework/logging/Log.hpp"

#include <boost/beast/http/status.hpp>
#include <cpprest/containerstream.h>
#include <cpprest/http_msg.h>

#include <algorithm>
#include <cctype>

namespace orv::vek::rest::detail {
namespace {

namespace logging = framework::logging;

bool equals_ignoring_case(const std::string& a, const char* b)
{
    const std::size_t length = std::char_traits<char>::length(b);
    // The sizes are compared first, so the scan cannot run past the end of b. The casts matter
    // because tolower is undefined for negative char values.
    return a.size() == length && std::equal(a.begin(), a.end(), b, [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool is_framing_header(const std::string& name)
{
    return equals_ignoring_case(name, "Content-Length") || equals_ignoring_case(name, "Transfer-Encoding") ||
           equals_ignoring_case(name, "Connection");
}

bool breaks_header_block(const std::string& text)
{
    return std::any_of(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

// No body whatever the headers say.
bool is_bodiless_status(unsigned short status)
{
    return (status >= 100 && status < 200) || status == 204 || status == 304;
}

}  // namespace

web::http::http_request make_request(const boost::beast::http::request_header<>& header,
                                     const std::string& remoteAddress)
{
    web::http::http_request request{std::string(header.method_string())};
    // The uri constructor throws on a target it cannot parse, so callers must expect an exception.
    request.set_request_uri(web::uri(std::string(header.target())));
    auto& headers = request.headers();
    for (const auto& field : header) {
        // Repeated names are joined by cpprest into one comma-separated value.
        headers.add(std::string(field.name_string()), std::string(field.value()));
    }
    request._get_impl()->_set_remote_address(remoteAddress);
    return request;
}

void set_request_body(const web::http::http_request& request, std::vector<unsigned char> body)
{
    // Taken before the move below empties the vector.
    const auto size = static_cast<utility::size64_t>(body.size());
    const auto& impl = request._get_impl();
    impl->set_instream(concurrency::streams::bytestream::open_istream(std::move(body)));
    // Comes after the stream is set, because this completes the event that the request's body
    // readers wait for.
    impl->_get_data_available().set(size);
}

ResponseHead make_response_head(const web::http::http_response& response, bool headRequest, bool keepAlive)
{
    const unsigned short status = response.status_code();
    std::string reason = response.reason_phrase();
    // A line break in the phrase would end the status line early, so the standard phrase is used
    // instead, such as "Not Found" for 404.
    if (reason.empty() || breaks_header_block(reason)) {
        reason = std::string(boost::beast::http::obsolete_reason(static_cast<boost::beast::http::status>(status)));
    }
    ResponseHead head;
    head.text.reserve(256);
    head.text += "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
    for (const auto& [name, value] : response.headers()) {
        // The listener's own framing headers are dropped, as they are written anew below and must
        // not appear twice or contradict the body sent.
        if (is_framing_header(name)) {
            continue;
        }
        if (name.empty() || breaks_header_block(name) || breaks_header_block(value)) {
            FRAMEWORK_LOG(logging::channel_core, logging::warning, "An answer's header " << name << " is left out");
            continue;
        }
        head.text += name + ": " + value + "\r\n";
    }
    utility::size64_t length = 0;
    // Without a usable Content-Length, length stays 0 and hasLength tells that apart from a
    // declared 0.
    const bool hasLength = response.headers().match(web::http::header_names::content_length, length);
    const bool hasStream = response.body().is_valid();
    if (is_bodiless_status(status)) {
        // Nothing to frame.
    } else if (!hasStream || (hasLength && length == 0)) {
        head.text += "Content-Length: 0\r\n";
    } else if (hasLength) {
        head.text += "Content-Length: " + std::to_string(length) + "\r\n";
        head.length = length;
        // A HEAD answer keeps the headers of the full answer but sends no body: with a length of 5
        // it still states 5, while hasBody is false.
        head.hasBody = !headRequest;
    } else {
        // The stream's length is unknown, so chunks mark its end and the connection can stay open
        // afterwards.
        head.text += "Transfer-Encoding: chunked\r\n";
        head.hasBody = !headRequest;
    }
    // HTTP/1.1 connections persist by default, so only closing has to be announced.
    if (!keepAlive) {
        head.text += "Connection: close\r\n";
    }
    head.text += "\r\n";
    return head;
}

}  // namespace orv::vek::rest::detail
