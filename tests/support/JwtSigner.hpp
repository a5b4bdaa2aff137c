#pragma once

#include "support/TestCrypto.hpp"

#include <ctime>
#include <string>

namespace orv::test {

// Base64 with the URL alphabet and no padding, as token parts are written.
std::string base64url(const std::string& bytes);

// Makes administration-server tokens: RS256 signatures by an RSA key made for the run.
class JwtSigner {
public:
    JwtSigner();

    // header.payload.signature, each part Base64url of the given text; signed by `key` when
    // given, else by this signer's key.
    std::string sign(const std::string& header, const std::string& payload, EVP_PKEY* key = nullptr) const;
    // A token with the header {"alg":"RS256","typ":"JWT"} over the claims (a JSON object's text).
    std::string token(const std::string& claims) const;

    EVP_PKEY* key() const { return key_.get(); }
    std::string publicKeyPem() const { return orv::test::publicKeyPem(key_.get()); }
    Bytes publicKeyDer() const { return orv::test::publicKeyDer(key_.get()); }

private:
    TestKey key_;
};

// Claims of a token for the service of `uid`, expiring at `exp`; "application" and "ns" are
// left out when empty.
std::string jwt_claims(const std::string& uid, std::time_t exp, const std::string& application = {},
                       const std::string& ns = {});

}  // namespace orv::test
