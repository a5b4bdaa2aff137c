/*
 * Tests the check of an RSA signature against a digest computed beforehand. The fixture signs one
 * input with a fresh key pair and gives the wrapper only the public half. Each test then varies
 * one part, be it key, digest, algorithm or signature, and a mismatch must come back as false, not
 * as an exception.
 */
#include "openssl-wrapper/rsa/SslRsa.hpp"

#include "openssl-wrapper/SecurityException.hpp"
#include "support/TestCrypto.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using framework::memory::ByteBuffer;
using openssl::digest_t;
using openssl::RsaPublicKey;

ByteBuffer buffer(const orv::test::Bytes& bytes)
{
    return ByteBuffer(bytes.begin(), bytes.end());
}

ByteBuffer sha256(const std::string& text)
{
    return openssl::hash(digest_t::sha256, ByteBuffer(text.begin(), text.end()));
}

class SslRsaVerify : public ::testing::Test {
protected:
    // The order of these members matters: the public key is derived from the signer, and the
    // signature needs both the signer and the input.
    orv::test::TestKey signer = orv::test::generateRsaKey();
    RsaPublicKey key{buffer(orv::test::publicKeyDer(signer.get())), openssl::Der()};
    // A JWS signing input, signed as RS256 does.
    std::string input = "eyJhbGciOiJSUzI1NiJ9.eyJ1aWQiOiJ1aWQtMSJ9";
    ByteBuffer signature = buffer(orv::test::signSha256(signer.get(), input));
};

TEST_F(SslRsaVerify, MatchingSignatureVerifies)
{
    EXPECT_TRUE(openssl::verify_hash(key, digest_t::sha256, sha256(input), signature));
}

TEST_F(SslRsaVerify, MismatchesGiveFalseWithoutThrowing)
{
    ByteBuffer flipped = signature;
    // Flips a single bit and leaves the length unchanged.
    flipped[10] ^= 0x01;
    EXPECT_FALSE(openssl::verify_hash(key, digest_t::sha256, sha256(input), flipped));
    EXPECT_FALSE(openssl::verify_hash(key, digest_t::sha256, sha256(input + "x"), signature));
    EXPECT_FALSE(openssl::verify_hash(key, digest_t::sha256, sha256(input), ByteBuffer()));
    // Drops the first byte, so the signature is one byte shorter than the modulus.
    EXPECT_FALSE(openssl::verify_hash(key, digest_t::sha256, sha256(input), signature.substr(1)));

    const orv::test::TestKey other = orv::test::generateRsaKey();
    RsaPublicKey otherKey(buffer(orv::test::publicKeyDer(other.get())), openssl::Der());
    EXPECT_FALSE(openssl::verify_hash(otherKey, digest_t::sha256, sha256(input), signature));
}

TEST_F(SslRsaVerify, DigestMustMatchTheSignature)
{
    // 20 bytes is the length of a SHA-1 digest. The first check thus has a plausible length but
    // the wrong algorithm for this signature, the second the right algorithm but a digest 12 bytes
    // short.
    const ByteBuffer truncated = sha256(input).substr(0, 20);
    EXPECT_FALSE(openssl::verify_hash(key, digest_t::sha1, truncated, signature));
    EXPECT_FALSE(openssl::verify_hash(key, digest_t::sha256, truncated, signature));
}

}  // namespace
