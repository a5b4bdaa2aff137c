#pragma once

#include "framework/memory/ByteBuffer.hpp"
#include "openssl-wrapper/hash/SslHash.hpp"

#include <cctype>
#include <string>

namespace orv::test {

// An X-Authentication-Token as a page sends it: Base64 of the payload, one separator
// character and the last 8 hexadecimal digits of the payload's SHA-256.
inline std::string make_authentication_token(const std::string& payload, char separator = '.',
                                             bool lowerCaseCheck = false)
{
    using framework::memory::ByteBuffer;
    const auto digest =
        openssl::hash<openssl::digest_t::sha256>(openssl::Digest<2>(), ByteBuffer(payload.begin(), payload.end()));
    std::string check = ByteBuffer(digest.begin(), digest.end()).toHexString().substr(56);
    if (lowerCaseCheck) {
        for (char& c : check) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    const std::string text = payload + separator + check;
    return ByteBuffer(text.begin(), text.end()).toBase64String();
}

}  // namespace orv::test
