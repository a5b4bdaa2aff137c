/*
 * Builds the answers to requests, from the choice of CORS values to the HTTP library's response
 * object. The response builders hand the request's headers to make_network_config, which asks
 * choose_network_config for the values and falls back to the configured ones when that fails;
 * make_headers then turns them into response headers. The pre-flight flag decides only where the
 * context token is read. A caught exception enters through make_response, gets its code from
 * error_code_for and its body from make_error_response. to_http_response comes last and copies a
 * finished HttpResponse into the library's type. The functions share no changing state.
 */
#include "vek/rest/VekRestUtils.hpp"

#include "framework/logging/Log.hpp"
#include "framework/memory/LibraryException.hpp"
#include "readerapi/core/CardReaderException.hpp"
#include "vek/ExceptionCode.hpp"
#include "vek/VekException.hpp"
#include "vek/container/VekContainerConfig.hpp"
#include "vek/rest/SecretMask.hpp"

#include <boost/algorithm/string/erase.hpp>
#include <boost/algorithm/string/find.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/filesystem/operations.hpp>
#include <cpprest/http_msg.h>

namespace orv::vek::rest {
namespace {

namespace logging = framework::logging;
using config::VekConfig;
using config::VekNetworkConfig;
using web::http::http_headers;
using web::json::value;

constexpr char relay_state_prefix[] = "X-Relay-State-";
constexpr status_code_t precondition_failed = 412;

std::string normalize_origin(const utility::string_t& text)
{
    namespace ba = boost::algorithm;
    // Browsers send "null" for an opaque origin, such as a sandboxed frame. These values hold no
    // host that could be echoed, so they become the wildcard.
    if (text.empty() || ba::iequals(text, "null") || ba::istarts_with(text, "file")) {
        return config::wildcard_origin;
    }
    if (ba::istarts_with(text, "http")) {
        const web::uri uri(text);
        std::string origin = uri.scheme() + "://" + uri.host();
        if (uri.port() > 0) {
            origin += ":" + std::to_string(uri.port());
        }
        return origin;
    }
    // No scheme: a host, perhaps with a port and a path.
    const std::string origin = "http://" + text;
    return origin.substr(0, origin.find('/', 7));
}

// Adds no scheme of its own. The base URI and the last resort of get_host_origin are both made
// from this text.
std::string make_host_port(const VekConfig& config)
{
    return config.getHost() + ":" + std::to_string(config.getPort());
}

// Matches an origin against one allowed-origin pattern of a container, schemes ignored.
// "*" alone matches every origin; elsewhere "*" matches any run of characters and every
// other character only itself (a "." in a host name is a dot, not any character).
bool origin_matches(const std::string& pattern, const std::string& origin)
{
    if (pattern == config::wildcard_origin) {
        return true;
    }
    const auto without_schemes = [](std::string text) {
        boost::algorithm::erase_all(text, "http://");
        boost::algorithm::erase_all(text, "https://");
        return text;
    };
    const std::string p = without_schemes(pattern);
    const std::string o = without_schemes(origin);
    // Wildcard matching with backtracking to the last "*".
    std::size_t pi = 0;
    std::size_t oi = 0;
    std::size_t star = std::string::npos;
    std::size_t resume = 0;
    // `star` is the place of the last "*" and `resume` the first origin character its run does not
    // yet cover. On a mismatch the run grows by one and the pattern restarts behind the star. For
    // "*.example.com" and "a.b.example.com" the run grows from "" to "a", fails at "b", and ends
    // as "a.b", after which the rest matches. Going back to the last star is enough, since an
    // earlier run never needs to grow once a later star is reached.
    while (oi < o.size()) {
        if (pi < p.size() && p[pi] == '*') {
            star = pi++;
            resume = oi;
        } else if (pi < p.size() && p[pi] == o[oi]) {
            ++pi;
            ++oi;
        } else if (star != std::string::npos) {
            pi = star + 1;
            oi = ++resume;
        } else {
            return false;
        }
    }
    // The origin is used up; stars left in the pattern match an empty run. Anything else left
    // means the origin ended too early, as "example.com" does for "example.com:8080".
    while (pi < p.size() && p[pi] == '*') {
        ++pi;
    }
    return pi == p.size();
}

// `text` without its first "X-Relay-State-" (any case); nothing left is an invalid token.
std::string strip_relay_state_prefix(std::string text)
{
    const auto found = boost::algorithm::ifind_first(text, relay_state_prefix);
    text.erase(found.begin(), found.end());
    if (text.empty()) {
        FRAMEWORK_THROW(VekHttpHeaderInvalidXRelayStateException("Invalid X-Relay-State header in the HTTP headers"));
    }
    return text;
}

// Starts from the configured values and changes at most the allowed origin and the allowed
// headers. Returning `network` untouched is how "no match" is told: the configured origin then
// stands. Missing or malformed headers and an invalid default entry raise instead, which the
// public get_ functions pass on and make_network_config absorbs.
VekNetworkConfig choose_network_config(const VekConfig& config, const http_headers& headers, bool preflight)
{
    VekNetworkConfig network = config.network;
    const boost::filesystem::path& containerConfig = config.getContainerConfigPath();
    // Without a container configuration there is no list to check against, so the caller's own
    // origin is echoed. Only the absence of both origin headers leads to the host; other
    // exceptions pass through.
    if (containerConfig.empty()) {
        try {
            network.access_control_allow_origin = get_origin(headers);
        } catch (const VekHttpHeaderOriginRefererMissingException&) {
            network.access_control_allow_origin = get_host_origin(headers, config);
        }
        return network;
    }
    if (!boost::filesystem::exists(containerConfig)) {
        FRAMEWORK_LOG(logging::channel_core, logging::warning,
                      "Container configuration file not found at " << containerConfig.string());
        return network;
    }
    // A pre-flight request only announces the names of the headers to come, so its token has to be
    // taken from that list; the actual request carries the header itself.
    const std::string token = preflight ? get_options_context_token(headers) : get_context_token(headers).first;
    const auto entry = container::VekContainerConfig::findCorsConfig(containerConfig, token);
    if (!entry) {
        FRAMEWORK_LOG(logging::channel_core, logging::debug,
                      "No match found in the container cors configuration for context token " << token);
        return network;
    }
    // "*" matches every origin, so a default entry holding it would open the container to all.
    if (boost::algorithm::iequals(entry->id, default_context_token)) {
        for (const std::string& allowed : entry->allowedOrigins) {
            if (allowed == config::wildcard_origin) {
                FRAMEWORK_THROW(VekInvalidContainerConfigException("* is not a valid value for the default cors id"));
            }
        }
    }
    // There is no fallback to the host here: a request with neither "Origin" nor "Referer" raises.
    const std::string origin = get_origin(headers);
    for (const std::string& allowed : entry->allowedOrigins) {
        if (origin_matches(allowed, origin)) {
            // The request's origin is sent back, not the pattern, because a browser compares this
            // header with its own origin literally and knows no partial wildcards such as
            // "*.example.com".
            network.access_control_allow_origin = origin;
            // A browser sends a custom header across origins only when the answer names it. For
            // token "abc", "X-Relay-State-abc" is appended after a comma; the default token
            // usually means no such header was sent, so nothing is added.
            if (!boost::algorithm::iequals(token, default_context_token)) {
                network.setAccessControlAllowHeaders(network.access_control_allow_headers + "," +
                                                     relay_state_prefix + token);
            }
            return network;
        }
    }
    FRAMEWORK_LOG(logging::channel_core, logging::debug,
                  "No match found in the container cors configuration for origin " << origin);
    return network;
}

// Never throws: a failed choice answers with the configuration's own values, which leave
// "Access-Control-Allow-Origin" out by default, so a page of another origin cannot read it.
VekNetworkConfig make_network_config(const VekConfig& config, const http_headers& headers, bool preflight) noexcept
{
    try {
        return choose_network_config(config, headers, preflight);
    } catch (const std::exception& e) {
        // Among the failures that end here, when a container configuration exists, are a request
        // without an origin and a pre-flight without "Access-Control-Request-Headers".
        FRAMEWORK_LOG_EXCEPTION(logging::channel_core, logging::warning, e);
    }
    return config.network;
}

http_headers make_headers(const VekNetworkConfig& network)
{
    http_headers headers;
    // An empty origin leaves the header out altogether; the other three are added even when their
    // values are empty.
    if (!network.access_control_allow_origin.empty()) {
        headers.add("Access-Control-Allow-Origin", network.access_control_allow_origin);
    }
    headers.add("Access-Control-Allow-Credentials", network.access_control_allow_credentials);
    headers.add("Access-Control-Allow-Headers", network.access_control_allow_headers);
    headers.add("Cache-Control", network.cache_control);
    return headers;
}

// For actual requests: the token comes from the "X-Relay-State-" header itself.
http_headers make_response_headers(const VekConfig& config, const http_headers& headers)
{
    return make_headers(make_network_config(config, headers, false));
}

// For pre-flight requests: the token comes from the announced header names.
http_headers make_options_response_headers(const VekConfig& config, const http_headers& headers)
{
    return make_headers(make_network_config(config, headers, true));
}

// Writes the answer to the log and passes it through, so a builder can wrap its return value.
// Answers holding a secret must not take this way.
HttpResponse logged(HttpResponse response)
{
    FRAMEWORK_LOG(logging::channel_core, logging::full, "--> " << response_log_text(response));
    return response;
}

// Does no logging itself, which lets the ordinary and the secret variant share the body and differ
// only in what they log.
HttpResponse success_response(value data, const VekConfig& config, const http_headers& headers)
{
    value body = value::object();
    body["data"] = data.is_null() ? value::boolean(true) : std::move(data);
    body["success"] = value::boolean(true);
    return HttpResponse(200, std::move(body), make_response_headers(config, headers));
}

// The description is derived from the code alone, so an exception's own text stays in the log and
// does not reach the client.
HttpResponse make_error_response(error_code_t code, status_code_t status, const VekConfig& config,
                                 const http_headers& headers)
{
    value body = value::object();
    body["code"] = value::number(static_cast<std::int32_t>(code));
    body["description"] = value::string(error_message(code));
    body["success"] = value::boolean(false);
    return logged(HttpResponse(status, std::move(body), make_response_headers(config, headers)));
}

// The families outside the service's own, in the order the mapping tries them; the
// service's own family (VekException and below, disjoint from these) is mapped by
// error_code_of, and anything else is an internal error.
const ExceptionClause foreign_clauses[] = {
    {is_exception_of<readerapi::CardReaderNotAvailableException>, error_code_t::no_reader_found},
    {is_exception_of<readerapi::CardNotPresentException>, error_code_t::card_not_present},
    {is_exception_of<readerapi::CardReaderException>, error_code_t::card_reader_error},
    {is_exception_of<framework::InvalidArgumentException>, error_code_t::invalid_arguments},
    {is_exception_of<web::json::json_exception>, error_code_t::invalid_json},
    {is_exception_of<web::http::http_exception>, error_code_t::invalid_http_request},
    {is_exception_of<framework::memory::LibraryException>, error_code_t::library_load_failed},
};

}  // namespace

web::uri make_base_uri(const VekConfig& config)
{
    return web::uri(make_host_port(config));
}

web::uri make_uri(const VekConfig& config, const utility::string_t& path)
{
    utility::string_t text = make_base_uri(config).to_string() + "v2";
    if (!path.empty()) {
        text += "/" + path;
    }
    return web::uri(text);
}

std::string get_origin(const http_headers& headers)
{
    utility::string_t value;
    // "Origin" wins; "Referer" is read only when it is absent. A referer usually carries a path,
    // which normalize_origin cuts off.
    if (headers.match("Origin", value) || headers.match("Referer", value)) {
        return normalize_origin(value);
    }
    FRAMEWORK_THROW(VekHttpHeaderOriginRefererMissingException());
}

std::string get_host_origin(const http_headers& headers, const VekConfig& config)
{
    utility::string_t value;
    if (headers.match("Host", value)) {
        return normalize_origin(value);
    }
    return make_host_port(config);
}

std::pair<std::string, std::string> get_context_token(const http_headers& headers)
{
    for (const auto& [name, value] : headers) {
        if (boost::algorithm::istarts_with(name, relay_state_prefix)) {
            // "X-Relay-State-abc: 42" gives ("abc", "42"). A name that ends right after the prefix
            // raises rather than counting as the default token.
            return {strip_relay_state_prefix(name), value};
        }
    }
    return {default_context_token, ""};
}

std::string get_options_context_token(const http_headers& headers)
{
    utility::string_t requested;
    // A missing header is an error, while a header that lists no relay state name means the
    // default token.
    if (!headers.match("Access-Control-Request-Headers", requested)) {
        FRAMEWORK_THROW(VekHttpHeaderException("Access-Control-Request-Headers header missing in the HTTP headers"));
    }
    std::vector<std::string> names;
    boost::algorithm::split(names, requested, [](char c) { return c == ','; });
    for (std::string& name : names) {
        if (boost::algorithm::ifind_first(name, relay_state_prefix)) {
            // The list is split at commas only, so "content-type, x-relay-state-abc" leaves a
            // blank before the second name. It must go before the prefix is cut out, or it would
            // stay in the token as " abc". The search ignores case because browsers send these
            // names in lower case.
            boost::algorithm::trim(name);
            return strip_relay_state_prefix(name);
        }
    }
    return default_context_token;
}

// Unlike the response builders, this and the pre-flight variant let the exceptions of the choice
// reach the caller.
VekNetworkConfig get_network_config(const VekConfig& config, const http_headers& headers)
{
    return choose_network_config(config, headers, false);
}

VekNetworkConfig get_options_network_config(const VekConfig& config, const http_headers& headers)
{
    return choose_network_config(config, headers, true);
}

HttpResponse make_success_response(value data, const VekConfig& config, const http_headers& headers)
{
    return logged(success_response(std::move(data), config, headers));
}

// Logs a fixed line in place of the response and calls success_response directly, since
// make_success_response would write the body to the log.
HttpResponse make_secret_success_response(value data, const VekConfig& config, const http_headers& headers)
{
    FRAMEWORK_LOG(logging::channel_core, logging::full, "--> 200 (the body holds a secret)");
    return success_response(std::move(data), config, headers);
}

HttpResponse make_success_response_no_data(const VekConfig& config, const http_headers& headers)
{
    return make_success_response(value::null(), config, headers);
}

HttpResponse make_failure_response(error_code_t code, status_code_t status, const VekConfig& config,
                                   const http_headers& headers)
{
    return make_error_response(code, status, config, headers);
}

HttpResponse make_status_response(status_code_t status, const VekConfig& config, const http_headers& headers)
{
    return HttpResponse(status, make_response_headers(config, headers));
}

HttpResponse make_options_response(const std::vector<utility::string_t>& methods, const VekConfig& config,
                                   const http_headers& headers)
{
    // Calling with an empty `methods` leaves "Access-Control-Allow-Methods" out; "GET" and
    // "OPTIONS" give "GET, OPTIONS".
    http_headers answer = make_options_response_headers(config, headers);
    for (const utility::string_t& method : methods) {
        // A second value is appended after ", ".
        answer.add("Access-Control-Allow-Methods", method);
    }
    return HttpResponse(200, std::move(answer));
}

error_code_t error_code_for(const std::exception& exception)
{
    // The first clause that matches wins, so in the table a derived class has to stand before its
    // base or its own code is never reached.
    for (const ExceptionClause& clause : foreign_clauses) {
        if (clause.matches(exception)) {
            return clause.code;
        }
    }
    return error_code_of(exception);
}

HttpResponse make_response(const VekConfig& config, const http_headers& headers, std::exception_ptr exception)
{
    // Rethrowing a null pointer is undefined behaviour, so this case is answered before the try
    // block.
    if (!exception) {
        FRAMEWORK_LOG(logging::channel_core, logging::error, "No exception to answer");
        return make_error_response(error_code_t::internal_error, precondition_failed, config, headers);
    }
    try {
        // Rethrowing is the way to get at the object behind the pointer. Catching it by reference
        // keeps its dynamic type, which the clauses of error_code_for test.
        std::rethrow_exception(exception);
    } catch (const std::exception& e) {
        FRAMEWORK_LOG_EXCEPTION(logging::channel_core, logging::error, e);
        return make_error_response(error_code_for(e), precondition_failed, config, headers);
    }
}

web::http::http_response to_http_response(const HttpResponse& response)
{
    constexpr char octet_stream[] = "application/octet-stream";
    web::http::http_response answer(response.statusCode());
    // The headers are copied before any body is set, because set_body may add a content type that
    // a later assignment would wipe out.
    answer.headers() = response.headers();
    // The library adds a content type only when the headers hold none.
    if (!response.jsonBody().is_null()) {
        answer.set_body(response.jsonBody());
    } else if (!response.body().empty()) {
        answer.set_body(response.body());
    } else if (response.contentLength() == 0) {
        // Length 0 with a valid stream means the length is not known, so the stream is passed
        // without one. With no valid stream the answer has no body.
        if (response.bodyStream().is_valid()) {
            answer.set_body(response.bodyStream(), octet_stream);
        }
    } else if (response.contentType().empty()) {
        answer.set_body(response.bodyStream(), response.contentLength(), octet_stream);
    } else {
        // Set explicitly so that the response's own content type replaces one among the copied
        // headers, which set_body would leave in place.
        answer.headers().set_content_type(response.contentType());
        answer.set_body(response.bodyStream(), response.contentLength(), response.contentType());
    }
    return answer;
}

}  // namespace orv::vek::rest
