/*
 * Splits a compact token at its dots and decodes the parts into a JWT. It only takes the token
 * apart: signature and claims are left to the caller. Form errors become JwtException, while JSON
 * errors go through as they are, for the caller to translate.
 */
#include "vek/security/jwt/VekJwtSerializer.hpp"

#include "vek/JwtException.hpp"

#include <vector>

namespace orv::vek::security {
namespace {

using framework::memory::ByteBuffer;

ByteBuffer decode_json_part(const std::string& part)
{
    try {
        return ByteBuffer::fromBase64String(part);
    } catch (const framework::memory::InvalidBase64StringException&) {
        FRAMEWORK_THROW(
            framework::InvalidArgumentException("Invalid base64 encoded string.", std::current_exception()));
    }
}

web::json::value parse_json(const ByteBuffer& bytes)
{
    return web::json::value::parse(std::string(bytes.begin(), bytes.end()));
}

}  // namespace

JWT parse_jwt(std::string::const_iterator begin, std::string::const_iterator end)
{
    // The Base64url alphabet into the standard one; empty parts count as parts.
    std::vector<std::string> parts(1);
    // "a.b." gives three parts, the last one empty; "a.b.c.d" gives four and is refused below.
    for (auto character = begin; character != end; ++character) {
        const char c = *character;
        if (c == '.') {
            parts.emplace_back();
        } else {
            parts.back() += c == '-' ? '+' : c == '_' ? '/' : c;
        }
    }
    if (parts.size() != 3) {
        FRAMEWORK_THROW(
            JwtException("The JWT token does not consist out of three parts.", error_code_t::jwt_malformed));
    }
    for (std::string& part : parts) {
        // Base64url tokens leave out the padding, so it is put back: 342 characters get two '=',
        // 43 get one, and 40 get none because of the outer remainder.
        part.append((4 - part.size() % 4) % 4, '=');
    }
    ByteBuffer header;
    ByteBuffer payload;
    JWT token;
    try {
        header = decode_json_part(parts[0]);
        payload = decode_json_part(parts[1]);
        token.signature = ByteBuffer::fromBase64String(parts[2]);
    } catch (const framework::InvalidArgumentException&) {
        FRAMEWORK_THROW(
            JwtException("Failed to parse the JWT token.", error_code_t::jwt_malformed, std::current_exception()));
    }
    // Parsed outside the try block, so a json_exception reaches the caller instead of becoming a
    // Base64 error.
    token.payload = parse_json(payload);
    token.header = parse_json(header);
    return token;
}

}  // namespace orv::vek::security
