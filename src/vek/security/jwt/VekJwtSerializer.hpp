#pragma once

#include "vek/security/jwt/JWT.hpp"

#include <string>

namespace orv::vek::security {

// Splits a compact token into its three Base64url parts and decodes them. A token that is not
// three parts of Base64 raises JwtException 200; a header or payload that is not JSON raises
// web::json::json_exception.
JWT parse_jwt(std::string::const_iterator begin, std::string::const_iterator end);

}  // namespace orv::vek::security
