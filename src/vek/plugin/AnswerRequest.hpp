#pragma once

#include "framework/logging/Log.hpp"
#include "vek/config/VekConfig.hpp"
#include "vek/rest/VekRestListener.hpp"
#include "vek/rest/VekRestUtils.hpp"

#include <cpprest/http_msg.h>

#include <exception>

namespace orv::vek::plugin {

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

}  // namespace orv::vek::plugin
