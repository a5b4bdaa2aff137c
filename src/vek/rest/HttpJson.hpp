#pragma once

#include "vek/rest/HttpRequest.hpp"
#include "vek/rest/HttpResponse.hpp"

#include <cpprest/http_headers.h>
#include <cpprest/json.h>

#include <string>

// The JSON forms of the request and response records: the wire format between the service
// and every container library (UTF-8, compact). Only JSON bodies cross the boundary.

namespace orv::vek::rest {

// {"body":..., "headers":[{"key","value"}...], "method", "relative-uri", "request-uri"};
// "body" only when the JSON body is not null.
std::string request_to_json(const HttpRequest& request);
// The library side's reader; "headers", "method", "relative-uri" and "request-uri" are
// required (web::json::json_exception "Key not found").
HttpRequest request_from_json(const std::string& text);

// {"body":..., "headers":[...], "status-code":n}; "body" only when the JSON body is not null.
std::string response_to_json(const HttpResponse& response);
// "headers" and "status-code" are required; a status outside 0 to 65535 raises
// web::json::json_exception.
HttpResponse response_from_json(const std::string& text);

// Each element's "value" and "key" (both strings, both required) added in order; a name
// already present (ignoring letter case) gets ", " and the new value appended.
web::http::http_headers headers_from_json(const web::json::value& headers);

}  // namespace orv::vek::rest
