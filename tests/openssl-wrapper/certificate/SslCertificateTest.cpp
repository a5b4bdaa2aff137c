/*
 * Checks a certificate wrapper that is built from DER bytes and gives back the serial number,
 * issuer name, fingerprint, public key and the DER itself. The certificates are made during the
 * test with a generated key, and a small converter turns their bytes into the library's buffer
 * type. Expected values come from the input bytes, from direct OpenSSL calls or from the test key,
 * not from the wrapper's own accessors.
 */
#include "openssl-wrapper/certificate/SslCertificate.hpp"

#include "openssl-wrapper/SecurityException.hpp"
#include "openssl-wrapper/rsa/SslRsaPublicKey.hpp"
#include "support/TestCrypto.hpp"

#include <gtest/gtest.h>
#include <openssl/x509.h>

namespace {

using framework::memory::ByteBuffer;
using openssl::Certificate;

ByteBuffer buffer(const orv::test::Bytes& bytes)
{
    return ByteBuffer(bytes.begin(), bytes.end());
}

class SslCertificate : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so keys are not shared between tests. The
    // garbage test stands outside the fixture and needs no key.
    orv::test::TestKey key = orv::test::generateRsaKey();
};

TEST_F(SslCertificate, SerialNumberContentOctets)
{
    struct Case {
        orv::test::Bytes serial;
        const char* expected;
    };
    // A serial is a signed DER integer, so a value whose top bit is set needs a leading 00: 128 is
    // stored as 00 80. The accessor keeps that octet and gives "0080", not "80".
    const Case cases[] = {
        {{0x00}, "00"},
        {{0x7F}, "7F"},
        {{0x00, 0x80}, "0080"},
        {{0x00, 0x80, 0x01}, "008001"},
        {{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10},
         "0102030405060708090A0B0C0D0E0F10"},
    };
    for (const Case& c : cases) {
        const Certificate certificate(buffer(orv::test::makeCertificateDer(key.get(), c.serial)));
        EXPECT_EQ(certificate.serialNumber().toHexString(), c.expected);
    }
}

TEST_F(SslCertificate, DerRoundTripIgnoresTrailingBytes)
{
    const ByteBuffer der = buffer(orv::test::makeCertificateDer(key.get(), {0x42}));
    // DER states its own length, so the parser stops before the four added bytes, and serializing
    // gives back the unpadded input.
    ByteBuffer padded = der;
    padded.append(ByteBuffer{0xDE, 0xAD, 0xBE, 0xEF});
    const Certificate certificate(padded);
    EXPECT_EQ(Certificate::serialize(certificate, openssl::Der()), der);
}

TEST_F(SslCertificate, FingerprintIsSha256OfTheDer)
{
    const ByteBuffer der = buffer(orv::test::makeCertificateDer(key.get(), {0x42}));
    const Certificate certificate(der);
    const auto fingerprint = certificate.fingerprint<openssl::digest_t::sha256>(openssl::Digest<2>());
    // The reference hashes the input DER, so the fingerprint has to cover the complete encoding.
    const auto expected = openssl::hash<openssl::digest_t::sha256>(openssl::Digest<2>(), der);
    EXPECT_EQ(fingerprint, expected);
}

TEST_F(SslCertificate, IssuerNameIsTheDerOfTheName)
{
    const orv::test::Bytes der = orv::test::makeCertificateDer(key.get(), {0x01}, "Zoë");
    // d2i_X509 moves the pointer it is given past the parsed bytes, so it gets a separate cursor.
    const unsigned char* cursor = der.data();
    X509* parsed = d2i_X509(nullptr, &cursor, static_cast<long>(der.size()));
    ASSERT_NE(parsed, nullptr);
    unsigned char* name = nullptr;
    // Because name is null, OpenSSL allocates the output and the caller frees it, once the bytes
    // are in expected. The issuer name itself belongs to parsed and goes with it.
    const int length = i2d_X509_NAME(X509_get_issuer_name(parsed), &name);
    const ByteBuffer expected(name, static_cast<std::size_t>(length));
    OPENSSL_free(name);
    X509_free(parsed);

    EXPECT_EQ(Certificate(buffer(der)).issuerName(), expected);
}

TEST_F(SslCertificate, PublicKeyOfAnRsaCertificate)
{
    Certificate certificate(buffer(orv::test::makeCertificateDer(key.get(), {0x01})));
    const openssl::RsaPublicKey publicKey(certificate.publicKey());
    EXPECT_EQ(openssl::RsaPublicKey::serialize(publicKey, openssl::Der()), buffer(orv::test::publicKeyDer(key.get())));
}

TEST_F(SslCertificate, EcCertificateKeyIsNotRsa)
{
    const orv::test::TestKey ec = orv::test::generateEcKey();
    Certificate certificate(buffer(orv::test::makeCertificateDer(ec.get(), {0x01})));
    try {
        // Loading a certificate with an EC key works; it is the conversion to an RSA key that must
        // be refused.
        openssl::RsaPublicKey rsa(certificate.publicKey());
        FAIL() << "an EC key was taken as RSA";
    } catch (const openssl::SecurityException& e) {
        EXPECT_STREQ(e.what(), "The key is not a RSA key.");
    }
}

TEST(SslCertificateInput, GarbageDoesNotLoad)
{
    // The inputs are an empty buffer, a sequence that announces three content bytes but has two,
    // and data that does not start with a sequence tag.
    for (const ByteBuffer& input : {ByteBuffer(), ByteBuffer{0x30, 0x03, 0x02, 0x01}, ByteBuffer{0x01, 0x02}}) {
        try {
            Certificate certificate(input);
            ADD_FAILURE() << "loaded " << input.toHexString();
        } catch (const openssl::SecurityException& e) {
            EXPECT_STREQ(e.what(), "Failed to load the DER encoded certificate.");
        }
    }
}

}  // namespace
