/*
 * Takes the page's token from the request headers and hands it back only after its built-in check
 * value matches. The header text is decoded from Base64, cut into payload, separator and check
 * value, and the payload's SHA-256 is compared with the check value; a failure at any step raises,
 * so a returned token has passed all of them.
 */
#include "vek/consent/VekConsentUtils.hpp"

#include "framework/memory/ByteBuffer.hpp"
#include "openssl-wrapper/hash/SslHash.hpp"
#include "vek/VekException.hpp"

#include <boost/algorithm/string/predicate.hpp>

namespace orv::vek::consent {

std::string get_authentication_token(const web::http::http_headers& headers)
{
    using framework::memory::ByteBuffer;
    std::string token;
    if (!headers.match("X-Authentication-Token", token)) {
        FRAMEWORK_THROW(
            VekHttpHeaderXAuthenticationTokenMissingException("X-Authentication-Token is missing from the HTTP headers"));
    }
    ByteBuffer decoded;
    try {
        decoded = ByteBuffer::fromBase64String(token);
    } catch (const framework::memory::InvalidBase64StringException&) {
        FRAMEWORK_THROW(VekHttpHeaderInvalidXAuthenticationTokenException(
            "Invalid X-Authentication-Token in the HTTP headers", std::current_exception()));
    }
    // Payload, one separator character (any), then the check value of 8 characters.
    constexpr std::size_t check_length = 8;
    // At least 9 bytes are needed (8 + 1), or the unsigned subtraction below would wrap; exactly 9
    // means an empty payload, which goes on to the comparison.
    if (decoded.size() < check_length + 1) {
        FRAMEWORK_THROW(VekHttpHeaderInvalidXAuthenticationTokenException("Invalid X-Authentication-Token header length"));
    }
    // With 20 decoded bytes the payload is bytes 0 to 10, byte 11 the separator and bytes 12 to 19
    // the check value.
    const std::size_t payloadLength = decoded.size() - check_length - 1;
    const std::string check(decoded.end() - check_length, decoded.end());
    const auto digest = openssl::hash<openssl::digest_t::sha256>(openssl::Digest<2>(), decoded.substr(0, payloadLength));
    const std::string digestHex = ByteBuffer(digest.begin(), digest.end()).toHexString();
    if (!boost::algorithm::iequals(check, digestHex.substr(digestHex.size() - check_length))) {
        FRAMEWORK_THROW(VekHttpHeaderInvalidXAuthenticationTokenException(
            "Invalid X-Authentication-Token in the HTTP headers, checksum mismatch"));
    }
    return token;
}

}  // namespace orv::vek::consent
