#pragma once

#include "framework/memory/ByteBuffer.hpp"
#include "support/TestCrypto.hpp"

#include <string>

// The public-key chain of an EMV card, made while the tests run: a CA key, an issuer key
// certified by it (format 02) and an ICC key certified by the issuer (format 04), RSA with
// exponent 3 and keys of decreasing size, so that each certified modulus is longer than its
// certificate holds and the rest goes into the remainder.

namespace orv::test {

constexpr int emv_ca_key_bits = 1024;
constexpr int emv_issuer_key_bits = 896;
constexpr int emv_icc_key_bits = 768;

struct EmvCertificateChain {
    TestKey ca;
    TestKey issuer;
    TestKey icc;
    // Tags 90, 92 and 9F32.
    framework::memory::ByteBuffer issuerCertificate;
    framework::memory::ByteBuffer issuerRemainder;
    framework::memory::ByteBuffer issuerExponent;
    // Tags 9F46, 9F48 and 9F47.
    framework::memory::ByteBuffer iccCertificate;
    framework::memory::ByteBuffer iccRemainder;
    framework::memory::ByteBuffer iccExponent;
};

// A new chain for the card with the PAN (its digits, padded with F into the ICC certificate).
EmvCertificateChain makeEmvCertificateChain(const std::string& pan);

// The RSA public key's modulus, big-endian, as many bytes as the key has.
framework::memory::ByteBuffer rsaModulus(EVP_PKEY* key);
// The raw RSA public operation (no padding), as a terminal recovers a certificate.
framework::memory::ByteBuffer rsaRecover(EVP_PKEY* key, const framework::memory::ByteBuffer& certificate);
framework::memory::ByteBuffer sha1(const framework::memory::ByteBuffer& data);

}  // namespace orv::test
