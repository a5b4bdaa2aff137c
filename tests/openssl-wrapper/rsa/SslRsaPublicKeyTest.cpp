/*
 * Tests loading, serialising, copying and moving of the public key wrapper. Keys come from the
 * test support code, and most checks serialise the wrapper back to DER and compare it with the DER
 * of the generated key, so equality of bytes stands for equality of keys. Refused inputs are told
 * apart by their exception message.
 */
#include "openssl-wrapper/rsa/SslRsaPublicKey.hpp"

#include "openssl-wrapper/SecurityException.hpp"
#include "support/TestCrypto.hpp"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <string>

namespace {

using framework::memory::ByteBuffer;
using openssl::RsaPublicKey;

ByteBuffer buffer(const orv::test::Bytes& bytes)
{
    return ByteBuffer(bytes.begin(), bytes.end());
}

ByteBuffer buffer(const std::string& text)
{
    return ByteBuffer(text.begin(), text.end());
}

// Only SecurityException is turned into text; an exception of another type leaves the helper and
// fails the test.
template <class Action>
std::string securityError(Action action)
{
    try {
        action();
    } catch (const openssl::SecurityException& e) {
        return e.what();
    }
    return "no error";
}

bool hasPrivatePart(EVP_PKEY* key)
{
    // With a null pointer going in, OpenSSL allocates the number and the caller has to free it. If
    // the key has no private exponent the pointer stays null, which BN_free accepts.
    BIGNUM* d = nullptr;
    const bool found = EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_D, &d) == 1;
    BN_free(d);
    return found;
}

class SslRsaPublicKey : public ::testing::Test {
protected:
    // Must stay above der, which is computed from it: members are initialised in the order of
    // declaration. The fixture is built anew for each test, and so is the key.
    orv::test::TestKey key = orv::test::generateRsaKey();
    ByteBuffer der = buffer(orv::test::publicKeyDer(key.get()));
};

TEST_F(SslRsaPublicKey, DerAndPemRoundTrip)
{
    const RsaPublicKey fromDer(der, openssl::Der());
    EXPECT_EQ(RsaPublicKey::serialize(fromDer, openssl::Der()), der);

    const std::string pem = orv::test::publicKeyPem(key.get());
    EXPECT_EQ(RsaPublicKey::serialize(fromDer, openssl::Pem()), pem);
    // Text in front of the BEGIN line must not disturb the PEM reader.
    const RsaPublicKey fromPem(buffer("Administration server key\nissued for tests\n" + pem), openssl::Pem());
    EXPECT_EQ(RsaPublicKey::serialize(fromPem, openssl::Der()), der);
}

TEST_F(SslRsaPublicKey, DerWithTrailingBytesLoads)
{
    ByteBuffer padded = der;
    // Sixteen bytes of 0x10 are what PKCS#7 appends when the data already fills its last block.
    padded.append(16, 0x10);
    EXPECT_EQ(RsaPublicKey::serialize(RsaPublicKey(padded, openssl::Der()), openssl::Der()), der);
}

TEST_F(SslRsaPublicKey, WrongInputsAreRefused)
{
    // The header announces a sequence with one byte of content, but the input ends there.
    EXPECT_EQ(securityError([] { RsaPublicKey(ByteBuffer{0x30, 0x01}, openssl::Der()); }),
              "Failed to load the DER encoded public RSA key.");
    // The EC key is well formed, so what gets it refused is its type and not its encoding.
    const orv::test::TestKey ec = orv::test::generateEcKey();
    EXPECT_EQ(securityError([&] { RsaPublicKey(buffer(orv::test::publicKeyDer(ec.get())), openssl::Der()); }),
              "Failed to load the DER encoded public RSA key.");
    // The same RSA key that loads elsewhere is refused here because of its PKCS#1 form.
    EXPECT_EQ(securityError([&] { RsaPublicKey(buffer(orv::test::rsaPublicKeyPkcs1Pem(key.get())), openssl::Pem()); }),
              "Failed to load the PEM encoded public RSA key.");
    EXPECT_EQ(securityError([&] { RsaPublicKey(buffer(orv::test::publicKeyPem(ec.get())), openssl::Pem()); }),
              "Failed to load the PEM encoded public RSA key.");
    EXPECT_EQ(securityError([] { RsaPublicKey(buffer(std::string("no key here")), openssl::Pem()); }),
              "Failed to load the PEM encoded public RSA key.");
    EXPECT_EQ(securityError([] { RsaPublicKey(openssl::EvpPkeyPtr()); }), "The key is not a RSA key.");
}

TEST_F(SslRsaPublicKey, CopiesHoldOnlyThePublicPart)
{
    ASSERT_TRUE(hasPrivatePart(key.get()));
    // The wrapper takes ownership of the pointer it is given, so it gets a duplicate and the
    // fixture keeps its own key.
    const RsaPublicKey original(openssl::EvpPkeyPtr(EVP_PKEY_dup(key.get())));
    const RsaPublicKey copy = original;
    // Different pointers show that the copy has a key object of its own.
    EXPECT_NE(copy.get(), original.get());
    EXPECT_FALSE(hasPrivatePart(copy.get()));
    EXPECT_EQ(RsaPublicKey::serialize(copy, openssl::Der()), der);

    RsaPublicKey assigned(der, openssl::Der());
    // The target already holds a key, so this also covers replacing one.
    assigned = openssl::clone(original);
    EXPECT_EQ(RsaPublicKey::serialize(assigned, openssl::Der()), der);

    const RsaPublicKey moved = std::move(assigned);
    EXPECT_EQ(assigned.get(), nullptr);  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(RsaPublicKey::serialize(moved, openssl::Der()), der);
}

}  // namespace
