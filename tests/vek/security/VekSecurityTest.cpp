/*
 * Checks how PINs sent to the service are decrypted with the private key that belongs to its
 * certificate. The fixture creates a key and a self-signed certificate in a temporary data folder
 * and keeps the public key, with which the tests encrypt. The run mode in the configuration
 * decides what happens to a PIN: server mode decrypts it, the client and service modes hand it
 * back as received.
 */
#include "vek/ExceptionCode.hpp"
#include "vek/VekException.hpp"
#include "vek/security/VekSecurity.hpp"
#include "windows/crypto/CertificateStore.hpp"
#include "windows/crypto/CryptoStorageProvider.hpp"

#include "support/TempDataFolder.hpp"
#include "support/TestCrypto.hpp"

#include <gtest/gtest.h>

#include <openssl/x509.h>

namespace {

using framework::memory::ByteBuffer;
using orv::vek::config::run_mode_t;
using orv::vek::config::VekConfig;
using namespace orv::vek::security;

const std::wstring service_subject = L"C=BE, O=Meridel, OU=Product Development, CN=orvanta";
const std::wstring service_key = L"Orvanta Key";

// The fourth argument, 0a1b, is also the L part of the certificate subject made in SetUp. Change
// both together, or the certificate no longer carries the configured value.
VekConfig config_for(run_mode_t mode)
{
    VekConfig config("https://localhost", 10443, 60, "0a1b", "/var/lib/MRD/Orvanta", "/opt/smartcard_list.txt",
                     service_subject, service_key);
    config.run_mode = mode;
    return config;
}

// A service certificate and key in the temporary data folder, and PINs encrypted for it.
class ServiceDecryption : public ::testing::Test {
protected:
    void SetUp() override
    {
        const windows::crypto::CryptoKey key = provider_.createKey(service_key.c_str());
        const windows::crypto::Certificate certificate =
            key.createSelfSignedCertificate((service_subject + L", L=0a1b").c_str());
        root_.addCertificate(certificate);
        publicKey_ = X509_get0_pubkey(certificate.native());
        // X509_get0_pubkey lends the key without adding a reference. The extra one keeps it usable
        // after the local certificate is gone, and TearDown gives it back.
        EVP_PKEY_up_ref(publicKey_);
    }

    void TearDown() override { EVP_PKEY_free(publicKey_); }

    // Encrypts with the openssl program, so decryption is checked against an independent
    // implementation and not against its own counterpart.
    ByteBuffer encrypted(const std::string& plain, const std::string& padding = "pkcs1") const
    {
        const orv::test::Bytes cipher = orv::test::encryptWithOpensslProgram(publicKey_, plain, padding);
        return ByteBuffer(cipher.begin(), cipher.end());
    }

    static void expectFailure(const ByteBuffer& cipher, const std::string& message, orv::vek::error_code_t code)
    {
        try {
            VekSecurity::decrypt(config_for(run_mode_t::server), cipher);
            ADD_FAILURE() << "decrypted, expected " << message;
        } catch (const VekSecurityException& failure) {
            EXPECT_EQ(failure.what(), message);
            EXPECT_EQ(orv::vek::error_code_of(failure), code);
        }
    }

    // Declared first, so the folder is set up before the provider and the store are built and
    // outlives them.
    orv::test::TempDataFolder data_;
    windows::crypto::CryptoStorageProvider provider_;
    windows::crypto::CertificateStore root_{L"Root"};
    EVP_PKEY* publicKey_ = nullptr;
};

TEST_F(ServiceDecryption, PinEncryptedForTheServiceComesBackExactly)
{
    for (const std::string pin : {"1234", "12345678901", ""}) {
        const web::json::value body = web::json::value::string(encrypted(pin).toBase64String());
        EXPECT_EQ(decrypt_pin(config_for(run_mode_t::server), body), pin);
        EXPECT_EQ(VekSecurity::decrypt(config_for(run_mode_t::server), encrypted(pin)), pin);
    }
    // The length is given because the data starts with a zero byte; without it the string would
    // end there and be empty.
    EXPECT_EQ(VekSecurity::decrypt(config_for(run_mode_t::server), encrypted(std::string("\x00\xFF\x10", 3))),
              std::string("\x00\xFF\x10", 3));
}

TEST_F(ServiceDecryption, AgentsTakeThePinAsItComes)
{
    const std::string base64 = encrypted("1234").toBase64String();
    for (const run_mode_t mode : {run_mode_t::client, run_mode_t::service}) {
        EXPECT_EQ(decrypt_pin(config_for(mode), web::json::value::string(base64)), base64);
        EXPECT_EQ(decrypt_pin(config_for(mode), web::json::value::string("1234")), "1234");
    }
}

TEST_F(ServiceDecryption, EveryDecryptionFailureGivesTheSameAnswer)
{
    // Encrypted without padding, this block decrypts to bytes beginning 00 01. PKCS#1 encryption
    // padding begins 00 02, so the RSA step works and the padding check fails.
    std::string badPadding(256, '\x55');
    badPadding[0] = '\0';
    badPadding[1] = '\x01';
    // Empty input, input that is no proper cipher text and wrong padding share one message and
    // code, so the caller can't tell at which stage decryption stopped.
    for (const ByteBuffer& cipher : {ByteBuffer(), ByteBuffer().append(128, 0x01), encrypted(badPadding, "none")}) {
        expectFailure(cipher, "Failed to decrypt the message", orv::vek::error_code_t::security_error);
    }
}

TEST_F(ServiceDecryption, WithoutTheServiceCertificateThereIsNoPrivateKey)
{
    provider_.deleteKey(service_key.c_str());
    // The certificate is still in "Root", but its key is gone; another key is no substitute.
    provider_.createKey(service_key.c_str());
    expectFailure(encrypted("1234"), "No valid orvanta certificate found in the Root store",
                  orv::vek::error_code_t::no_private_key);
}

// Bad input surfaces as the exception of the step that refused it: Base64 decoding for the text,
// JSON access for the number.
TEST_F(ServiceDecryption, PinThatIsNotBase64TextIsBadInput)
{
    EXPECT_THROW(decrypt_pin(config_for(run_mode_t::server), web::json::value::string("not base64!")),
                 framework::memory::InvalidBase64StringException);
    EXPECT_THROW(decrypt_pin(config_for(run_mode_t::server), web::json::value::number(1234)),
                 web::json::json_exception);
}

}  // namespace
