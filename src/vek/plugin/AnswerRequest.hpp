#pragma once

#include "vek/config/VekConfig.hpp"
#include "vek/rest/VekRestListener.hpp"
#include "vek/rest/VekRestUtils.hpp"

#include <cpprest/http_msg.h>

#include <exception>

namespace orv::vek::plugin {

// Answers the request with the response `respond` builds or, when it throws, with the error
// body of the exception's code (which make_response logs).
template <class Respond>
void answer_request(const config::VekConfig& configuration, const web::http::http_request& request, Respond respond)
{
    try {
        rest::send_response(request, respond());
    } catch (const std::exception&) {
        rest::send_response(request, rest::make_response(configuration, request.headers(), std::current_exception()));
    }
}

}  // namespace orv::vek::plugin
