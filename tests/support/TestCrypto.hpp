#pragma once

#include <openssl/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Keys and certificates made while the tests run (none is ever committed).

namespace orv::test {

struct PkeyFree {
    void operator()(EVP_PKEY* key) const noexcept;
};
using TestKey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Bytes = std::vector<std::uint8_t>;

// A new RSA key pair (private and public part).
TestKey generateRsaKey(int bits = 2048);
// A new EC key pair on P-256.
TestKey generateEcKey();

// The public key as DER SubjectPublicKeyInfo, as PEM "PUBLIC KEY", and as PEM
// "RSA PUBLIC KEY" (PKCS#1).
Bytes publicKeyDer(EVP_PKEY* key);
std::string publicKeyPem(EVP_PKEY* key);
std::string rsaPublicKeyPkcs1Pem(EVP_PKEY* key);
// The private key as PEM PKCS#8.
std::string privateKeyPem(EVP_PKEY* key);

// A certificate for `key`, signed by itself with SHA-256; `serial` are the serial number's
// content octets (big-endian two's complement), `commonName` its subject and issuer CN.
Bytes makeCertificateDer(EVP_PKEY* key, const Bytes& serial, const std::string& commonName = "localhost",
                         int validDays = 30);
// A certificate for `key` issued under the certificate `issuerCertificateDer` by `issuerKey`
// (self-signed when no issuer certificate is given); an authority's has CA:TRUE.
Bytes issueCertificateDer(EVP_PKEY* key, const std::string& commonName, const Bytes& serial, EVP_PKEY* issuerKey,
                          const Bytes& issuerCertificateDer, bool authority, int validDays = 30);
std::string certificateDerToPem(const Bytes& der);

// RSASSA-PKCS1-v1_5 of `input`: with a digest name ("SHA1", "MD5") `input` is that digest and
// its DigestInfo is added; without one `input` already holds its DigestInfo.
Bytes rsaPkcs1Sign(EVP_PKEY* key, const Bytes& input, const char* digestName = nullptr);
// Whether `signature` is the key's PKCS#1 v1.5 signature of `input`, read as for rsaPkcs1Sign.
bool rsaPkcs1Verify(EVP_PKEY* key, const Bytes& input, const Bytes& signature, const char* digestName = nullptr);

// RSASSA-PKCS1-v1_5 over `message` with SHA-256, as a JWT RS256 signature is made.
Bytes signSha256(EVP_PKEY* key, const std::string& message);

// HMAC-SHA-256 of `text` under the key given as hexadecimal text, as standard Base64: the
// checksum of a checksummed JSON file, computed apart from the service's code.
std::string hmacSha256Base64(const std::string& keyHex, const std::string& text);

// `plain` encrypted for the public part of `key` by the openssl program ("openssl pkeyutl
// -encrypt", as a page or server would), with the padding mode named ("pkcs1", "none").
Bytes encryptWithOpensslProgram(EVP_PKEY* key, const std::string& plain, const std::string& padding = "pkcs1");

}  // namespace orv::test
