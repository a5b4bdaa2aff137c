#pragma once

#include "vek/rest/HttpRequest.hpp"
#include "vek/rest/HttpResponse.hpp"

#include <cpprest/json.h>

#include <string>

// Secrets never reach a log: wherever a request or a body is logged, the values of the
// "Authorization", "X-Encrypted-Pin" and "X-Encrypted-Can" headers and of every "pin" member
// of a JSON body are shown as "***".

namespace orv::vek::rest {

inline constexpr char masked_secret[] = "***";

// True for a header that carries a secret (names compared without regard to letter case).
bool is_secret_header(const utility::string_t& name);

// A copy of `body` whose members named "pin" (any letter case), at any depth, are "***".
web::json::value mask_secrets(const web::json::value& body);

// The JSON text of the record (request_to_json, response_to_json) with its secrets masked.
std::string request_log_text(const HttpRequest& request);
std::string response_log_text(const HttpResponse& response);

}  // namespace orv::vek::rest
