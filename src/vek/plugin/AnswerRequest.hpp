#pragma once

#include "framework/logging/Log.hpp"
#include "vek/config/VekConfig.hpp"
#include "vek/rest/VekRestListener.hpp"
#include "vek/rest/VekRestUtils.hpp"

#include <cpprest/http_msg.h>

#include <exception>

namespace orv::vek::plugin {

// A request body read as JSON: none (no content type or an empty body) gives null, a content
// type that is not JSON raises web::http::http_exception.
inline web::json::value read_json_body(const web::http::http_request& request)
{
    return request.extract_json().get();
}

// Answers the request with the response `respond` builds or, when it throws, with the error
// body of the exception's code (which make_response logs). Something thrown that is no
// std::exception answers an internal error, so no request is left without an answer.
template <class Respond>
void answer_request(const config::VekConfig& configuration, const web::http::http_request& request, Respond respond)
{
    try {
        rest::send_response(request, respond());
    } catch (const std::exception&) {
        rest::send_response(request, rest::make_response(configuration, request.headers(), std::current_exception()));
    } catch (...) {
        FRAMEWORK_LOG(framework::logging::channel_core, framework::logging::error,
                      "A request raised something that is no exception");
        rest::send_response(request, rest::make_failure_response(error_code_t::internal_error, 412, configuration,
                                                                 request.headers()));
    }
}

// The same for the routes that log the failure at error level before answering it.
template <class Respond>
void answer_request_logging_errors(const config::VekConfig& configuration, const web::http::http_request& request,
                                   Respond respond)
{
    answer_request(configuration, request, [&] {
        try {
            return respond();
        } catch (const std::exception& e) {
            FRAMEWORK_LOG_EXCEPTION(framework::logging::channel_core, framework::logging::error, e);
            throw;
        }
    });
}

}  // namespace orv::vek::plugin
