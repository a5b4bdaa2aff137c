/*
 * Decides whether a request's token is accepted and turns the outcome into a response. validateJWT
 * picks the key by the token's namespace, checks the token with it and hands the checked token
 * back beside the answer; validateJWTAndRetrieveCorsContext builds on that and derives its context
 * from the same token. Standard exceptions raised by the checks come back as responses, so callers
 * test the result instead of catching.
 */
#include "vek/plugin/admin/TokenGate.hpp"

#include "framework/logging/Log.hpp"
#include "vek/JwtException.hpp"
#include "vek/core/VekRegistry.hpp"
#include "vek/rest/HttpRequest.hpp"
#include "vek/rest/VekRestUtils.hpp"
#include "vek/security/jwt/VekJwtValidator.hpp"

#include <exception>

namespace orv::vek::admin {
namespace {

using framework::logging::channel_core;
using framework::logging::error;
using framework::logging::warning;

constexpr rest::status_code_t unauthorized = 401;

rest::HttpResponse refusal(const VekRegistry& registry, const rest::HttpRequest& request, error_code_t code)
{
    return rest::make_failure_response(code, unauthorized, registry.getConfig(), request.headers());
}

// Call it only inside a catch block: the response is made from the exception being handled, and
// std::current_exception() is null elsewhere.
rest::HttpResponse failure(const VekRegistry& registry, const rest::HttpRequest& request)
{
    return rest::make_response(registry.getConfig(), request.headers(), std::current_exception());
}

}  // namespace

GateResult validateJWT(const rest::HttpRequest& request, const VekRegistry& registry)
{
    try {
        std::optional<std::string> name;
        std::optional<error_code_t> unreadable;
        try {
            name = security::get_jwt_namespace(request);
        } catch (const security::JwtException& e) {
            FRAMEWORK_LOG_EXCEPTION(channel_core, warning, e);
            // Only remembered here, because the answer for a missing key takes precedence over
            // this code.
            unreadable = e.code();
        }
        // The default key is looked up only when `name` is empty. If that is due to an unreadable
        // namespace, the key serves just the test for a missing key and checks no token.
        std::optional<openssl::RsaPublicKey> key = name ? registry.getDsPublicKey(*name) : registry.getDsPublicKey();
        if (!key) {
            FRAMEWORK_LOG(channel_core, error, "No DS public key loaded");
            return {refusal(registry, request, error_code_t::no_valid_certificate), std::nullopt};
        }
        // A namespace that is no plain name must not fall back to the default key.
        if (unreadable) {
            return {refusal(registry, request, *unreadable), std::nullopt};
        }
        security::JWT token = security::validate_jwt(request, registry.getConfig().getUid(), *key);
        // Built before the token is moved into the result, since it reads token.payload.
        rest::HttpResponse response =
            rest::make_success_response(token.payload, registry.getConfig(), request.headers());
        return {std::move(response), std::move(token)};
    } catch (const security::JwtException& e) {
        FRAMEWORK_LOG_EXCEPTION(channel_core, error, e);
        return {refusal(registry, request, e.code()), std::nullopt};
    } catch (const std::exception& e) {
        FRAMEWORK_LOG_EXCEPTION(channel_core, error, e);
        return {failure(registry, request), std::nullopt};
    }
}

CorsGateResult validateJWTAndRetrieveCorsContext(const rest::HttpRequest& request, const VekRegistry& registry)
{
    GateResult gate = validateJWT(request, registry);
    // A failed gate's answer is passed on as it is. Past this point gate.token is set, because
    // passed() requires it.
    if (!gate.passed()) {
        return {std::move(gate.response), {}};
    }
    try {
        // Read from the token the gate checked, not from the request again.
        std::string context = std::to_string(security::get_jwt_application(*gate.token));
        // Application 7 with namespace "abc" gives "7-abc"; without a namespace it stays "7" and a
        // warning is logged.
        if (const auto name = security::get_jwt_namespace(*gate.token)) {
            context += "-" + *name;
        } else {
            FRAMEWORK_LOG(channel_core, warning, "No namespace found in the JWT");
        }
        return {std::move(gate.response), std::move(context)};
    } catch (const security::JwtException& e) {
        FRAMEWORK_LOG_EXCEPTION(channel_core, error, e);
        // Replaces the gate's 200 answer, so a claim that cannot be read here fails the whole
        // request.
        return {refusal(registry, request, e.code()), {}};
    } catch (const std::exception& e) {
        FRAMEWORK_LOG_EXCEPTION(channel_core, error, e);
        return {failure(registry, request), {}};
    }
}

}  // namespace orv::vek::admin
