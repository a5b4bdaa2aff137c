/*
 * Checks the bearer token of a request and reads claims from it. The token is cut from the header,
 * split by parse_jwt, verified against the key and only then compared with the expected uid and
 * the clock. A caller that keeps a key per namespace first reads the namespace from the request,
 * picks the key, calls validate_jwt and reads further claims from the JWT it returns. JSON errors
 * on the way are turned into JwtException with the malformed code.
 */
#include "vek/security/jwt/VekJwtValidator.hpp"

#include "openssl-wrapper/hash/SslHash.hpp"
#include "openssl-wrapper/rsa/SslRsa.hpp"
#include "vek/JwtException.hpp"
#include "vek/security/jwt/VekJwtSerializer.hpp"

#include <openssl/evp.h>

#include <cctype>
#include <cmath>
#include <ctime>
#include <limits>

namespace orv::vek::security {
namespace {

using framework::memory::ByteBuffer;

constexpr char bearer_prefix[] = "Bearer ";
constexpr char claims_json_error[] = "JSON error while retrieving the application from the JWT token.";

// Inside a catch block current_exception attaches the error being handled as the cause; elsewhere
// it is null, so one helper serves both. Being noreturn, it lets value-returning functions end
// with a call of it.
[[noreturn]] void reject(const char* message, error_code_t code)
{
    FRAMEWORK_THROW(JwtException(message, code, std::current_exception()));
}

// The sizes are compared first, so std::equal cannot read past the end of b. The casts are needed
// because toupper is undefined for negative char values.
bool equal_ignoring_case(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

// The token of the request's "Authorization: Bearer <token>" header.
std::string bearer_token(const rest::HttpRequest& request)
{
    const auto header = request.headers().find("Authorization");
    if (header == request.headers().end()) {
        reject("Authorization header is missing.", error_code_t::jwt_malformed);
    }
    const std::string& value = header->second;
    // sizeof counts the terminating zero, so this is 7: six letters and the blank. "bearer abc"
    // gives "abc"; "Bearer " alone gives an empty token, which parse_jwt refuses as a single part.
    const std::size_t prefixLength = sizeof bearer_prefix - 1;
    if (value.size() < prefixLength || !equal_ignoring_case(value.substr(0, prefixLength), bearer_prefix)) {
        reject("Authorization header does not contain the field 'Bearer'.", error_code_t::jwt_malformed);
    }
    return value.substr(prefixLength);
}

// RSASSA-PKCS1-v1_5 with SHA-256 over the token's first two parts as received, whatever the
// header says: the algorithm is fixed, never taken from the token.
bool verify_jwt_signature(const std::string& token, const JWT& parsed, openssl::RsaPublicKey& key)
{
    // In "aa.bb.cc" the dots are at 2 and 5, so the signed text is "aa.bb". It must be the
    // received Base64url text, since encoding the decoded parts again could give other bytes.
    // parse_jwt has already made sure that both dots exist.
    const std::size_t second = token.find('.', token.find('.') + 1);
    const std::string signingInput = token.substr(0, second);
    // A signature of another length can never verify; OpenSSL would report it as an error.
    if (parsed.signature.size() != static_cast<std::size_t>(EVP_PKEY_get_size(key.get()))) {
        return false;
    }
    const ByteBuffer digest =
        openssl::hash(openssl::digest_t::sha256, ByteBuffer(signingInput.begin(), signingInput.end()));
    return openssl::verify_hash(key, openssl::digest_t::sha256, digest, parsed.signature);
}

// A JSON number cut toward zero to 64 bits; a value beyond them is a JSON error.
std::int64_t whole_number(const web::json::value& value)
{
    // as_number raises json_exception for a value that is not a number, so callers handle a wrong
    // type and a wrong range alike.
    const web::json::number& number = value.as_number();
    if (number.is_integral()) {
        if (!number.is_int64()) {
            throw web::json::json_exception("number out of range");
        }
        return number.to_int64();
    }
    const double real = number.to_double();
    // The largest 64-bit integer has no exact double, but 2^63 has, hence >= above and < below:
    // -2^63 itself still fits. Outside these bounds, or for a NaN, the cast would be undefined.
    // 12.9 gives 12 and -12.9 gives -12.
    constexpr double limit = 9223372036854775808.0;  // 2^63
    if (!std::isfinite(real) || real >= limit || real < -limit) {
        throw web::json::json_exception("number out of range");
    }
    return static_cast<std::int64_t>(real);
}

// The signature comes before the claims, so a uid or expiry code is given only for a token whose
// signature matched. A field of the wrong JSON type raises json_exception and ends as a malformed
// token.
JWT validate_jwt_internal(const rest::HttpRequest& request, const std::string& uid, openssl::RsaPublicKey& key)
{
    const std::string token = bearer_token(request);
    try {
        JWT parsed = parse_jwt(token.begin(), token.end());
        if (!parsed.header.has_field("alg")) {
            reject("JWT header is missing the algorithm field.", error_code_t::jwt_malformed);
        }
        // The header's algorithm is only compared, in either case of letters; it selects nothing.
        if (!equal_ignoring_case(parsed.header.at("alg").as_string(), "RS256")) {
            reject("JWT signature algorithm is currently not supported.", error_code_t::jwt_algorithm_not_supported);
        }
        if (!verify_jwt_signature(token, parsed, key)) {
            reject("Incorrect JWT signature.", error_code_t::jwt_incorrect_signature);
        }
        if (!parsed.payload.has_field("uid")) {
            reject("JWT payload is missing the UID.", error_code_t::jwt_incorrect_uid);
        }
        // Unlike the algorithm name, the uid must match exactly, case included.
        if (parsed.payload.at("uid").as_string() != uid) {
            reject("JWT UID mismatch.", error_code_t::jwt_incorrect_uid);
        }
        if (!parsed.payload.has_field("exp")) {
            reject("JWT payload is missing an expiry time.", error_code_t::jwt_expired);
        }
        // No leeway: a token that expires this very second still passes.
        if (whole_number(parsed.payload.at("exp")) < static_cast<std::int64_t>(std::time(nullptr))) {
            reject("JWT token is expired.", error_code_t::jwt_expired);
        }
        return parsed;
    } catch (const web::json::json_exception&) {
        reject("JSON error while validating JWT token.", error_code_t::jwt_malformed);
    }
}

// A name that stays one file name in the folder it is joined to.
bool is_plain_name(const std::string& name)
{
    // The explicit length of 3 keeps the zero byte in the set; without it the string would end
    // after the backslash. "a.b" passes, "a..b" does not.
    return name.find_first_of(std::string("/\\\0", 3)) == std::string::npos && name.find("..") == std::string::npos &&
           name != ".";
}

// Both get_jwt_namespace overloads end here, so the name check holds for the claim read before
// validation too. An absent claim is no error, but one that is not a string is.
std::optional<std::string> namespace_claim(const JWT& token)
{
    try {
        if (!token.payload.has_field("ns")) {
            return std::nullopt;
        }
        std::string name = token.payload.at("ns").as_string();
        if (!is_plain_name(name)) {
            reject("JWT namespace is not a plain name.", error_code_t::jwt_malformed);
        }
        return name;
    } catch (const web::json::json_exception&) {
        reject(claims_json_error, error_code_t::jwt_malformed);
    }
}

// The handler is for the JSON errors of parse_jwt; namespace_claim translates its own.
std::optional<std::string> get_jwt_namespace_internal(const rest::HttpRequest& request)
{
    const std::string token = bearer_token(request);
    try {
        return namespace_claim(parse_jwt(token.begin(), token.end()));
    } catch (const web::json::json_exception&) {
        reject(claims_json_error, error_code_t::jwt_malformed);
    }
}

std::uint64_t get_jwt_application_internal(const JWT& token)
{
    try {
        if (!token.payload.has_field("application")) {
            reject("JWT payload is missing the application.", error_code_t::jwt_missing_application);
        }
        // Read as a signed 32-bit number (4294967295 is -1) and widened with its sign.
        const std::int64_t number = whole_number(token.payload.at("application"));
        // The detour through the unsigned type keeps the low 32 bits. 4294967295 becomes -1 and is
        // returned as 18446744073709551615, while 7 stays 7.
        const auto application = static_cast<std::int32_t>(static_cast<std::uint32_t>(number));
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(application));
    } catch (const web::json::json_exception&) {
        reject(claims_json_error, error_code_t::jwt_malformed);
    }
}

}  // namespace

JWT validate_jwt(const rest::HttpRequest& request, const std::string& uid, openssl::RsaPublicKey& key)
{
    return validate_jwt_internal(request, uid, key);
}

std::optional<std::string> get_jwt_namespace(const rest::HttpRequest& request)
{
    return get_jwt_namespace_internal(request);
}

std::optional<std::string> get_jwt_namespace(const JWT& validated)
{
    return namespace_claim(validated);
}

std::uint64_t get_jwt_application(const JWT& validated)
{
    return get_jwt_application_internal(validated);
}

}  // namespace orv::vek::security
