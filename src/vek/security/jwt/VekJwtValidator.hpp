#pragma once

#include "openssl-wrapper/rsa/SslRsaPublicKey.hpp"
#include "vek/rest/HttpRequest.hpp"
#include "vek/security/jwt/JWT.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace orv::vek::security {

// The administration server's token of the request ("Authorization: Bearer <token>"),
// checked in this order: header, prefix, form, "alg" RS256, the RS256 signature with `key`,
// "uid" equal to `uid`, "exp" not before the current second. The first failure raises
// JwtException with its code; a failure of the verification itself openssl::SecurityException.
JWT validate_jwt(const rest::HttpRequest& request, const std::string& uid, openssl::RsaPublicKey& key);

// The "ns" claim of the request's token, read before its signature is checked, only to pick
// the key to check it with; empty when absent. A namespace names a key file, so one that is
// not a plain name (separators, "..") raises JwtException 200.
std::optional<std::string> get_jwt_namespace(const rest::HttpRequest& request);
// The "ns" claim of a token that validate_jwt returned.
std::optional<std::string> get_jwt_namespace(const JWT& validated);

// The "application" claim of a token that validate_jwt returned, read as a signed 32-bit
// number and widened with its sign. Without it JwtException 207.
std::uint64_t get_jwt_application(const JWT& validated);

}  // namespace orv::vek::security
