/*
 * Checks how administration requests are authenticated by a JWT in the Authorization header. The
 * fixture makes an RSA key, signs header and payload texts with it, wraps the token in a request
 * and hands that to the validator with the matching public key and the expected UID. One table
 * walks through the rejections with their codes and messages; the other tests cover accepted
 * variants, the expiry boundary, parsing on its own, and reading the namespace and application
 * claims. The namespace can be read from a request without validation, while the application is
 * read here from a token already validated.
 */
#include "vek/JwtException.hpp"
#include "vek/security/jwt/VekJwtSerializer.hpp"
#include "vek/security/jwt/VekJwtValidator.hpp"

#include "support/JwtSigner.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <functional>

namespace {

using framework::memory::ByteBuffer;
using orv::vek::error_code_t;
using orv::vek::rest::HttpRequest;
using namespace orv::vek::security;

// The comparison with the uid claim is exact: the same digits with upper-case letters are refused
// below.
const std::string service_uid = "0a1b2c3d";

using orv::test::base64url;

// Tokens signed with RS256 by a key made for the test, and requests carrying them.
class AdministrationToken : public ::testing::Test {
protected:
    // A null key leaves the choice to the signer, whose own key matches publicKey_. Passing
    // another key gives a well-formed token whose signature doesn't verify.
    std::string sign(const std::string& header, const std::string& payload, EVP_PKEY* key = nullptr) const
    {
        return signer_.sign(header, payload, key);
    }

    // Builds a payload that passes the UID check, so the expiry alone decides. The expiry is
    // written as a JSON number, not as text, because a quoted one is refused as malformed.
    std::string claims(std::time_t exp) const
    {
        return R"({"uid":")" + service_uid + R"(","exp":)" + std::to_string(exp) + R"(,"application":5,"ns":"acme"})";
    }

    std::string validToken() const { return sign(R"({"alg":"RS256","typ":"JWT"})", claims(std::time(nullptr) + 600)); }

    // Takes the header name as well as its value, so that a test can leave out Authorization,
    // spell it in lower case or give it another scheme.
    static HttpRequest request(const std::string& name, const std::string& value)
    {
        web::http::http_headers headers;
        headers.add("Content-Type", "application/json");
        headers.add(name, value);
        return HttpRequest(web::uri("/v1/admin/manage"), web::uri("/"), "POST", headers, web::json::value());
    }

    static HttpRequest bearer(const std::string& token) { return request("Authorization", "Bearer " + token); }

    JWT validate(const HttpRequest& request) { return validate_jwt(request, service_uid, publicKey_); }

    // Goes through the DER form, so the validator gets a key object holding just the public half
    // of the signer's pair.
    static openssl::RsaPublicKey publicPart(EVP_PKEY* key)
    {
        const orv::test::Bytes der = orv::test::publicKeyDer(key);
        return openssl::RsaPublicKey(ByteBuffer(der.begin(), der.end()), openssl::Der());
    }

    orv::test::JwtSigner signer_;
    // Initialised from signer_, which therefore has to stay declared above it: members are built
    // in order of declaration.
    openssl::RsaPublicKey publicKey_ = publicPart(signer_.key());
};

// One refused request with the answer expected for it. The request is a function, so its token is
// signed when the loop reaches the case and not while the table is built.
struct Rejection {
    const char* what;
    std::function<HttpRequest()> request;
    error_code_t code;
    // A std::string, so that comparing it with what() compares the text and not two pointers.
    std::string message;
};

// Each case is right up to the check it aims at, so the expected message shows which check stopped
// it. The signed cases with a wrong algorithm, for example, carry a good UID and expiry, and those
// with a wrong UID or expiry carry a good signature.
TEST_F(AdministrationToken, EachCheckFailsWithItsCodeAndMessage)
{
    const std::time_t later = std::time(nullptr) + 600;
    const std::string rs256 = R"({"alg":"RS256"})";
    orv::test::TestKey otherKey = orv::test::generateRsaKey();
    const std::vector<Rejection> cases{
        {"no header", [&]() { return request("X-Other", "Bearer x"); }, error_code_t::jwt_malformed,
         "Authorization header is missing."},
        {"no Bearer", [&]() { return request("Authorization", "Basic " + validToken()); },
         error_code_t::jwt_malformed, "Authorization header does not contain the field 'Bearer'."},
        {"bare Bearer", [&]() { return request("Authorization", "Bearer"); },
         error_code_t::jwt_malformed, "Authorization header does not contain the field 'Bearer'."},
        {"two blanks", [&]() { return request("Authorization", "Bearer  " + validToken()); },
         error_code_t::jwt_malformed, "Failed to parse the JWT token."},
        {"four parts", [&]() { return bearer(validToken() + ".e30"); }, error_code_t::jwt_malformed,
         "The JWT token does not consist out of three parts."},
        {"two parts", [&]() { return bearer("e30.e30"); }, error_code_t::jwt_malformed,
         "The JWT token does not consist out of three parts."},
        {"not Base64", [&]() { return bearer("e30.e3*.e30"); }, error_code_t::jwt_malformed,
         "Failed to parse the JWT token."},
        {"header not JSON", [&]() { return bearer(base64url("{alg") + ".e30.AA"); },
         error_code_t::jwt_malformed, "JSON error while validating JWT token."},
        {"no alg", [&]() { return bearer(sign(R"({"typ":"JWT"})", claims(later))); },
         error_code_t::jwt_malformed, "JWT header is missing the algorithm field."},
        {"alg not text", [&]() { return bearer(sign(R"({"alg":256})", claims(later))); },
         error_code_t::jwt_malformed, "JSON error while validating JWT token."},
        {"HS256", [&]() { return bearer(sign(R"({"alg":"HS256"})", claims(later))); },
         error_code_t::jwt_algorithm_not_supported, "JWT signature algorithm is currently not supported."},
        {"none",
         [&]() { return bearer(base64url(R"({"alg":"none"})") + "." + base64url(claims(later)) + "."); },
         error_code_t::jwt_algorithm_not_supported, "JWT signature algorithm is currently not supported."},
        {"RS512", [&]() { return bearer(sign(R"({"alg":"RS512"})", claims(later))); },
         error_code_t::jwt_algorithm_not_supported, "JWT signature algorithm is currently not supported."},
        {"other key", [&]() { return bearer(sign(rs256, claims(later), otherKey.get())); },
         error_code_t::jwt_incorrect_signature, "Incorrect JWT signature."},
        {"empty signature",
         [&]() {
             const std::string token = sign(rs256, claims(later));
             // The last dot is kept, so the token still has three parts with an empty third one.
             // It therefore fails on its signature and not on the number of parts.
             return bearer(token.substr(0, token.rfind('.') + 1));
         },
         error_code_t::jwt_incorrect_signature, "Incorrect JWT signature."},
        {"changed payload",
         [&]() {
             const std::string token = sign(rs256, claims(later));
             // This payload has the right UID and an expiry far ahead; the signature is the one
             // thing that can give it away.
             const std::string forged = base64url(R"({"uid":"0a1b2c3d","exp":99999999999})");
             const std::size_t first = token.find('.');
             // Joins the original header with its dot, the new payload, and the original signature
             // with the dot before it.
             return bearer(token.substr(0, first + 1) + forged + token.substr(token.rfind('.')));
         },
         error_code_t::jwt_incorrect_signature, "Incorrect JWT signature."},
        {"no uid", [&]() { return bearer(sign(rs256, R"({"exp":)" + std::to_string(later) + "}")); },
         error_code_t::jwt_incorrect_uid, "JWT payload is missing the UID."},
        {"other uid",
         [&]() {
             // The UID differs from the expected one in letter case alone.
             return bearer(sign(rs256, R"({"uid":"0A1B2C3D","exp":)" + std::to_string(later) + "}"));
         },
         error_code_t::jwt_incorrect_uid, "JWT UID mismatch."},
        {"no exp", [&]() { return bearer(sign(rs256, R"({"uid":"0a1b2c3d"})")); },
         error_code_t::jwt_expired, "JWT payload is missing an expiry time."},
        {"expired a second ago",
         [&]() { return bearer(sign(rs256, claims(std::time(nullptr) - 1))); },
         error_code_t::jwt_expired, "JWT token is expired."},
        {"exp as text", [&]() { return bearer(sign(rs256, R"({"uid":"0a1b2c3d","exp":"9999999999"})")); },
         error_code_t::jwt_malformed, "JSON error while validating JWT token."},
        {"exp beyond 64 bits", [&]() { return bearer(sign(rs256, R"({"uid":"0a1b2c3d","exp":1e300})")); },
         error_code_t::jwt_malformed, "JSON error while validating JWT token."},
    };
    for (const Rejection& entry : cases) {
        try {
            validate(entry.request());
            // Reached when validation returns normally. The case is then recorded as a failure and
            // the loop goes on, so one wrong answer doesn't hide the others.
            ADD_FAILURE() << entry.what << ": accepted";
        } catch (const JwtException& failure) {
            EXPECT_EQ(failure.code(), entry.code) << entry.what;
            EXPECT_EQ(failure.what(), entry.message) << entry.what;
        }
    }
}

// Header name and prefix are in lower case in both rounds, and the algorithm in the second one
// only.
TEST_F(AdministrationToken, ValidTokenIsAcceptedWhateverTheCaseOfHeaderPrefixAndAlgorithm)
{
    const std::time_t later = std::time(nullptr) + 600;
    for (const std::string alg : {"RS256", "rs256"}) {
        const std::string token = sign(R"({"alg":")" + alg + R"("})", claims(later));
        const JWT parsed = validate(request("authorization", "bearer " + token));
        EXPECT_EQ(parsed.payload.at("uid").as_string(), service_uid);
        // An RSA signature is as long as the modulus: 256 bytes for a 2048-bit key.
        EXPECT_EQ(parsed.signature.size(), 256u);
        EXPECT_EQ(get_jwt_application(parsed), 5u);
        EXPECT_EQ(get_jwt_namespace(parsed), std::optional<std::string>("acme"));
    }
}

// Pins the boundary: a token is still valid in the second named by its expiry. With an expiry of
// 1000, a check at 1000 passes and one at 1001 doesn't.
TEST_F(AdministrationToken, ExpiryInTheCurrentSecondStillPasses)
{
    // Retried when the clock's second turns between making and checking the token.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const std::time_t now = std::time(nullptr);
        const std::string token = sign(R"({"alg":"RS256"})", claims(now));
        try {
            validate(bearer(token));
            return;
        } catch (const JwtException&) {
            // A refusal counts as an error only if the clock still shows the second the token was
            // made for. If it has moved on, the refusal may be right and the next attempt decides.
            ASSERT_NE(std::time(nullptr), now) << "a token expiring this second was refused";
        }
    }
    FAIL() << "the clock never stood still";
}

// Calls the parser directly, with no key or UID, so only the splitting and decoding of the three
// parts is tested.
TEST_F(AdministrationToken, BothBase64AlphabetsParse)
{
    // {"k":"~~~>>>???"} holds "+" and "/" in Base64, "-" and "_" in Base64url, and padding.
    for (const std::string token : {"e30.eyJrIjoifn5+Pj4+Pz8/In0.AQID", "e30.eyJrIjoifn5-Pj4-Pz8_In0.AQID"}) {
        const JWT parsed = parse_jwt(token.begin(), token.end());
        EXPECT_EQ(parsed.payload.at("k").as_string(), "~~~>>>???") << token;
        EXPECT_EQ(parsed.signature, (ByteBuffer{1, 2, 3})) << token;
    }
}

// The namespace is taken from a request whose signature was not checked. Names that contain a path
// separator or are a dot entry are refused as malformed, whereas an absent claim is no error and
// gives an empty optional.
TEST_F(AdministrationToken, NamespaceIsReadBeforeTheSignatureButMustBeAPlainName)
{
    // Fills the third part so that the token parses; it is no signature over the first two.
    const std::string unsigned_tail = ".AAAA";
    const auto token_with = [&](const std::string& payload) {
        return bearer(base64url(R"({"alg":"RS256"})") + "." + base64url(payload) + unsigned_tail);
    };
    EXPECT_EQ(get_jwt_namespace(token_with(R"({"ns":"acme"})")), std::optional<std::string>("acme"));
    EXPECT_EQ(get_jwt_namespace(token_with(R"({"uid":"x"})")), std::nullopt);
    // The fourth-from-last entry is escaped twice: the C++ literal gives two backslashes, and JSON
    // reads those as one, so the name checked is a, one backslash, b.
    for (const std::string name : {"../orvanta", "a/b", "a\\\\b", "..", "."}) {
        try {
            get_jwt_namespace(token_with(R"({"ns":")" + name + R"("})"));
            ADD_FAILURE() << "accepted the namespace " << name;
        } catch (const JwtException& failure) {
            EXPECT_EQ(failure.code(), error_code_t::jwt_malformed) << name;
        }
    }
    try {
        get_jwt_namespace(token_with(R"({"ns":7})"));
        ADD_FAILURE() << "accepted a number";
    } catch (const JwtException& failure) {
        EXPECT_STREQ(failure.what(), "JSON error while retrieving the application from the JWT token.");
    }
    // A request without a Bearer token throws; it is not treated like a token without the claim.
    EXPECT_THROW(get_jwt_namespace(request("Authorization", "Basic x")), JwtException);
}

// The claim is cut to a whole signed 32-bit number and then widened with its sign to 64 unsigned
// bits. So 4294967295 becomes -1 and then 18446744073709551615, and -2.9 becomes -2 and then
// 18446744073709551614. Callers that compare application numbers have to expect such large values.
TEST_F(AdministrationToken, ApplicationOfAValidatedTokenIsASigned32BitNumberWidened)
{
    const std::time_t later = std::time(nullptr) + 600;
    // Left without its closing brace, so that each case can append an application claim or just
    // close the object.
    const std::string claimsBefore = R"({"uid":"0a1b2c3d","exp":)" + std::to_string(later);
    const std::vector<std::pair<std::string, std::uint64_t>> cases{{"5", 5},
                                                                   {"4294967295", 18446744073709551615u},
                                                                   {"-1", 18446744073709551615u},
                                                                   {"2.9", 2},
                                                                   {"-2.9", 18446744073709551614u}};
    for (const auto& [text, expected] : cases) {
        const std::string payload = claimsBefore + R"(,"application":)" + text + "}";
        EXPECT_EQ(get_jwt_application(validate(bearer(sign(R"({"alg":"RS256"})", payload)))), expected) << text;
    }
    // Validation succeeds without an application claim. Its absence is noticed only when the claim
    // is asked for, and has an error code of its own.
    const JWT without = validate(bearer(sign(R"({"alg":"RS256"})", claimsBefore + "}")));
    try {
        get_jwt_application(without);
        ADD_FAILURE() << "no application claim accepted";
    } catch (const JwtException& failure) {
        EXPECT_EQ(failure.code(), error_code_t::jwt_missing_application);
        EXPECT_STREQ(failure.what(), "JWT payload is missing the application.");
    }
}

}  // namespace
