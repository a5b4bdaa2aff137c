/*
 * Builds signed tokens from JSON text: header and claims are encoded, joined by a dot and signed
 * in that encoded form.
 */
#include "support/JwtSigner.hpp"

#include "framework/memory/ByteBuffer.hpp"

namespace orv::test {

std::string base64url(const std::string& bytes)
{
    std::string text = framework::memory::ByteBuffer(bytes.begin(), bytes.end()).toBase64String();
    for (char& c : text) {
        c = c == '+' ? '-' : c == '/' ? '_' : c;
    }
    // One byte "a" gives "YQ==" and so "YQ"; without padding find returns npos and the whole text
    // stays.
    return text.substr(0, text.find('='));
}

JwtSigner::JwtSigner() : key_(generateRsaKey()) {}

std::string JwtSigner::sign(const std::string& header, const std::string& payload, EVP_PKEY* key) const
{
    const std::string input = base64url(header) + "." + base64url(payload);
    const Bytes signature = signSha256(key ? key : key_.get(), input);
    return input + "." + base64url(std::string(signature.begin(), signature.end()));
}

std::string JwtSigner::token(const std::string& claims) const
{
    return sign(R"({"alg":"RS256","typ":"JWT"})", claims);
}

// Values are pasted in unescaped, so `uid` and `ns` must not need JSON escaping. `application`
// gets no quotes and has to be a complete JSON value itself.
std::string jwt_claims(const std::string& uid, std::time_t exp, const std::string& application, const std::string& ns)
{
    std::string claims = R"({"uid":")" + uid + R"(","exp":)" + std::to_string(exp);
    if (!application.empty()) {
        claims += R"(,"application":)" + application;
    }
    if (!ns.empty()) {
        claims += R"(,"ns":")" + ns + R"(")";
    }
    return claims + "}";
}

}  // namespace orv::test
