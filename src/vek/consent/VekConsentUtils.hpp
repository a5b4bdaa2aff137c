#pragma once

#include <cpprest/http_headers.h>

#include <string>

namespace orv::vek::consent {

// The raw "X-Authentication-Token" value, once it passes its check: Base64 of a payload, one
// separator character and the last 8 hexadecimal digits of the payload's SHA-256 (any case).
// Raises VekHttpHeaderXAuthenticationTokenMissingException without the header and
// VekHttpHeaderInvalidXAuthenticationTokenException for a value that fails the check.
std::string get_authentication_token(const web::http::http_headers& headers);

}  // namespace orv::vek::consent
