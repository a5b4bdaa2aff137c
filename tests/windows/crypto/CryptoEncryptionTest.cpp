#include "windows/crypto/CryptoEncryption.hpp"
#include "windows/crypto/CryptoException.hpp"
#include "windows/crypto/CryptoStorageProvider.hpp"

#include "TestCertificates.hpp"
#include "support/TempDataFolder.hpp"
#include "support/TestCrypto.hpp"

#include <gtest/gtest.h>

#include <openssl/x509.h>

namespace {

using framework::memory::ByteBuffer;
using namespace windows::crypto;

class CertificateKeyDecryption : public ::testing::Test {
protected:
    // Encrypts with the openssl program for the certificate's public key.
    static ByteBuffer encrypt(const Certificate& certificate, const std::string& plain, const char* padding = "pkcs1")
    {
        const orv::test::Bytes cipher =
            orv::test::encryptWithOpensslProgram(X509_get0_pubkey(certificate.native()), plain, padding);
        return ByteBuffer(cipher.begin(), cipher.end());
    }

    static void expectFailure(const Certificate& certificate, const ByteBuffer& data, const std::string& message)
    {
        try {
            CryptoEncryption::decrypt(certificate, data);
            ADD_FAILURE() << "decrypted, expected " << message;
        } catch (const CryptoException& failure) {
            EXPECT_EQ(failure.what(), message);
        }
    }

    orv::test::TempDataFolder data_;
    CryptoStorageProvider provider_;
    Certificate certificate_ = provider_.createKey(L"Orvanta Key").createSelfSignedCertificate(L"CN=orvanta");
};

TEST_F(CertificateKeyDecryption, GivesBackExactlyThePlaintext)
{
    const std::vector<std::string> plaintexts{"1234", "", std::string(245, 'x'), std::string("\0\x01\0", 3)};
    for (const std::string& plain : plaintexts) {
        const ByteBuffer decrypted = CryptoEncryption::decrypt(certificate_, encrypt(certificate_, plain));
        EXPECT_EQ(std::string(decrypted.begin(), decrypted.end()), plain) << plain.size() << " bytes";
    }
}

TEST_F(CertificateKeyDecryption, FindsTheKeyAmongOthers)
{
    provider_.createKey(L"Another Key");
    const CryptoStorageProvider reopened;
    const ByteBuffer decrypted = CryptoEncryption::decrypt(certificate_, encrypt(certificate_, "0000"));
    EXPECT_EQ(std::string(decrypted.begin(), decrypted.end()), "0000");
}

TEST_F(CertificateKeyDecryption, BadCiphertextFailsToDecrypt)
{
    expectFailure(certificate_, ByteBuffer().append(128, 0x42), "Failed to decrypt the encryted data.");
    expectFailure(certificate_, ByteBuffer(), "Failed to decrypt the encryted data.");
    // A whole block whose padding is of the signature type, not the encryption type.
    std::string block(256, '\xAA');
    block[0] = '\0';
    block[1] = '\x01';
    block[200] = '\0';
    expectFailure(certificate_, encrypt(certificate_, block, "none"), "Failed to decrypt the encryted data.");
}

TEST_F(CertificateKeyDecryption, CertificateWithoutAStoredKeyHasNoPrivateKey)
{
    const Certificate loose = orv::test::makeCertificate(orv::test::makeLooseKey(), {});
    expectFailure(loose, encrypt(loose, "1234"), "Failed to acquire the certificate private key.");
    expectFailure(Certificate(), ByteBuffer{1, 2, 3}, "Failed to acquire the certificate private key.");
}

}  // namespace
