#pragma once

#include "vek/rest/HttpResponse.hpp"
#include "vek/security/jwt/JWT.hpp"

#include <optional>
#include <string>

namespace orv::vek {
class VekRegistry;
}
namespace orv::vek::rest {
class HttpRequest;
}

namespace orv::vek::admin {

// What the token gate decided: the answer to send (200 with the token's claims when it passed,
// else the failure: 401 with the token's code, 412 for anything else) and the token it checked.
struct GateResult {
    rest::HttpResponse response;
    std::optional<security::JWT> token;

    bool passed() const { return response.statusCode() == 200 && token.has_value(); }
};

// The administration server's token: checked with the key named by its "ns" claim, or with the
// default key when it names none. A token whose "ns" cannot be read or is no plain name is
// refused with code 200 and never checked with the default key. No key: 201.
GateResult validateJWT(const rest::HttpRequest& request, const VekRegistry& registry);

struct CorsGateResult {
    rest::HttpResponse response;
    // Empty unless the gate passed.
    std::string corsContext;
};

// The gate, then the caller's CORS context read from the checked token: the "application" claim
// in decimal, then "-" and "ns" when there is one. No "application": 207.
CorsGateResult validateJWTAndRetrieveCorsContext(const rest::HttpRequest& request, const VekRegistry& registry);

}  // namespace orv::vek::admin
