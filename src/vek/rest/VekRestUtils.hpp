#pragma once

#include "vek/ErrorCode.hpp"
#include "vek/config/VekConfig.hpp"
#include "vek/rest/HttpResponse.hpp"

#include <cpprest/base_uri.h>
#include <cpprest/http_headers.h>
#include <cpprest/json.h>

#include <cstdint>
#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace web::http {
class http_response;
}

// How every route answers: the addresses listeners open, the origin and context token of a
// request, the CORS and cache headers of the answer, the success and error bodies, the one
// mapping from a caught exception to its error code, and the HTTP library's response. The
// headers passed are always the request's. HTTP methods are the library's method texts.

namespace orv::vek::rest {

using status_code_t = HttpResponse::status_code_t;

// The context token used when a request names none.
inline constexpr char default_context_token[] = "default";

// host + ":" + port, parsed (the text form gains the path "/").
web::uri make_base_uri(const config::VekConfig& config);
// The base URI's text, "v2", then "/" + path when the path is not empty.
web::uri make_uri(const config::VekConfig& config, const utility::string_t& path);

// The "Origin" header, else the "Referer" header, normalised to scheme, host and port ("*"
// for an empty, "null" or file origin). Neither: VekHttpHeaderOriginRefererMissingException.
std::string get_origin(const web::http::http_headers& headers);
// The "Host" header normalised as an origin, else the configured host and port.
std::string get_host_origin(const web::http::http_headers& headers, const config::VekConfig& config);

// The token named by the first "X-Relay-State-<token>" header (names in their case-insensitive
// order) and that header's value; ("default", "") when there is none.
std::pair<std::string, std::string> get_context_token(const web::http::http_headers& headers);
// The token a pre-flight request names in "Access-Control-Request-Headers"; "default" when
// it names none.
std::string get_options_context_token(const web::http::http_headers& headers);

// The CORS values of an answer: the request's origin echoed, or, in a process serving a
// container, the origin allowed by the container's "cors" entry for the request's token.
config::VekNetworkConfig get_network_config(const config::VekConfig& config, const web::http::http_headers& headers);
config::VekNetworkConfig get_options_network_config(const config::VekConfig& config,
                                                    const web::http::http_headers& headers);

// {"data": data (true when null), "success": true}, status 200.
HttpResponse make_success_response(web::json::value data, const config::VekConfig& config,
                                   const web::http::http_headers& headers);
HttpResponse make_success_response_no_data(const config::VekConfig& config, const web::http::http_headers& headers);
// The same for data that is a secret (a PIN): its "--> " line at level full leaves the body out.
HttpResponse make_secret_success_response(web::json::value data, const config::VekConfig& config,
                                          const web::http::http_headers& headers);
// {"code": code, "description": error_message(code), "success": false} with `status`.
HttpResponse make_failure_response(error_code_t code, status_code_t status, const config::VekConfig& config,
                                   const web::http::http_headers& headers);
// `status` with the CORS headers and no body.
HttpResponse make_status_response(status_code_t status, const config::VekConfig& config,
                                  const web::http::http_headers& headers);
// 200 with the pre-flight CORS headers and one "Access-Control-Allow-Methods" listing
// `methods` in their order.
HttpResponse make_options_response(const std::vector<utility::string_t>& methods, const config::VekConfig& config,
                                   const web::http::http_headers& headers);
// The error body of the exception's code (most derived class first), status 412; logs the
// exception at error. An exception not derived from std::exception propagates.
HttpResponse make_response(const config::VekConfig& config, const web::http::http_headers& headers,
                           std::exception_ptr exception);

// The code make_response answers for an exception.
error_code_t error_code_for(const std::exception& exception);

web::http::http_response to_http_response(const HttpResponse& response);

}  // namespace orv::vek::rest
