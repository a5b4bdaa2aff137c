/*
 * Sends a page's request on to the file-exchange container over the loopback and turns the answer
 * into a file location. ask_container builds the request from the page's headers and a JSON body,
 * waits for the answer and sorts it into three outcomes: a location, a ContainerRefusal that
 * carries a ready response for the page, or another exception for an answer that cannot be used.
 * The header filter serves both directions, the page's headers on the way in and the container's
 * on the way back.
 */
#include "vek/plugin/filex/ContainerForward.hpp"

#include "framework/BasicException.hpp"
#include "framework/logging/Log.hpp"
#include "vek/ErrorCode.hpp"
#include "vek/config/VekConfig.hpp"
#include "vek/rest/LoopbackClient.hpp"
#include "vek/rest/VekRestUtils.hpp"

#include <cpprest/http_msg.h>

#include <boost/algorithm/string/predicate.hpp>

#include <array>

namespace orv::vek::filex {

namespace {

namespace logging = framework::logging;
using web::json::value;

constexpr std::array<const char*, 6> connection_headers = {"Content-Length", "Transfer-Encoding", "Connection",
                                                           "Keep-Alive",     "Expect",            "Host"};

// An empty or unparsable body becomes null, which is no object, so the caller reports it in the
// same way as an answer without "success".
value answer_json(const rest::LoopbackAnswer& answer)
{
    try {
        return answer.body.empty() ? value::null() : value::parse(answer.body);
    } catch (const web::json::json_exception&) {
        return value::null();
    }
}

}  // namespace

std::string container_path() { return "containers/file-exchange-v1-4-3"; }

web::http::http_headers forwardable_headers(const web::http::http_headers& headers)
{
    web::http::http_headers kept;
    for (const auto& [name, text] : headers) {
        // Names are compared without regard to case, so "content-length" is dropped as well.
        const bool dropped = std::any_of(connection_headers.begin(), connection_headers.end(),
                                         [&name = name](const char* header) { return boost::iequals(name, header); });
        if (!dropped) {
            kept.add(name, text);
        }
    }
    return kept;
}

ContainerLocation ask_container(const config::VekConfig& config, const web::http::http_headers& pageHeaders,
                                const value& body, const std::string& route)
{
    const web::uri address = rest::make_uri(config, container_path() + "/" + route);
    rest::LoopbackRequest request{"POST", address.resource().to_string(), forwardable_headers(pageHeaders),
                                  body.serialize()};
    // The page may have sent a form, and add() joins a second value to a present header with a
    // comma, so the old type must go first.
    request.headers.remove(web::http::header_names::content_type);
    request.headers.add(web::http::header_names::content_type, "application/json");
    FRAMEWORK_LOG(logging::channel_core, logging::debug, "Forwarding request to " << address.to_string());
    rest::LoopbackCallOptions options;
    // A configured time-out of 30 gives a wait of 35 seconds.
    options.timeout = std::chrono::seconds(config.getTimeout()) + forward_timeout_margin;
    const rest::LoopbackAnswer answer = rest::call_loopback(address.host(), address.port(), request, options);

    // 412 passes because the container's failures come with it and hold their code in the JSON
    // body.
    if (answer.status != web::http::status_codes::OK && answer.status != web::http::status_codes::PreconditionFailed) {
        throw ContainerRefusal(rest::make_status_response(answer.status, config, pageHeaders));
    }
    const value json = answer_json(answer);
    if (!json.is_object() || !json.has_field("success")) {
        FRAMEWORK_THROW(
            framework::InvalidArgumentException("Failed to retrieve the result from the file-exchange container"));
    }
    if (!json.at("success").is_boolean() || !json.at("success").as_bool()) {
        // A code that is absent or no integer counts as 0.
        const int code = json.has_field("code") && json.at("code").is_integer() ? json.at("code").as_integer() : 0;
        throw ContainerRefusal(rest::make_failure_response(static_cast<error_code_t>(code),
                                                           web::http::status_codes::PreconditionFailed, config,
                                                           pageHeaders));
    }
    if (!json.has_field("data")) {
        FRAMEWORK_THROW(framework::InvalidArgumentException(
            "Failed to retrieve the result data from the file-exchange container"));
    }
    const value& data = json.at("data");
    return {data.at("root").as_string(), data.at("full").as_string(), forwardable_headers(answer.headers)};
}

}  // namespace orv::vek::filex
