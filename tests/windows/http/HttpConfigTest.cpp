#include "windows/crypto/CertificateStore.hpp"
#include "windows/crypto/CertificateUtils.hpp"
#include "windows/crypto/CryptoStorageProvider.hpp"
#include "windows/http/HttpConfig.hpp"
#include "windows/http/HttpException.hpp"
#include "windows/http/SslBindingTable.hpp"
#include "windows/http/SslCredentials.hpp"

#include "support/TempDataFolder.hpp"
#include "support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <openssl/pem.h>

#include <functional>
#include <regex>

namespace {

using namespace windows;
using namespace windows::http;

void expect_http_failure(const std::function<void()>& call, const std::string& message)
{
    try {
        call();
        ADD_FAILURE() << "no exception, expected " << message;
    } catch (const HttpException& failure) {
        EXPECT_EQ(failure.what(), message);
    }
}

class TlsBinding : public ::testing::Test {
protected:
    // A certificate of a new stored key, added to "Root": what the service binds.
    crypto::Certificate storedCertificate(const wchar_t* keyName)
    {
        crypto::Certificate certificate = provider_.createKey(keyName).createSelfSignedCertificate(L"CN=orvanta");
        root_.addCertificate(certificate);
        return certificate;
    }

    static std::vector<SslBinding> table() { return SslBindingTable::read(); }

    orv::test::TempDataFolder data_;
    crypto::CryptoStorageProvider provider_;
    crypto::CertificateStore root_{L"Root"};
};

TEST_F(TlsBinding, BindingAFreePortWritesOneLineOfThePublicTable)
{
    const crypto::Certificate certificate = storedCertificate(L"Orvanta Key");
    bindSslCertificate("https://localhost", 10443, certificate.getHash());

    const std::vector<std::string> lines = orv::test::readLines(data_.dataFolder() / "ssl_bindings");
    ASSERT_EQ(lines.size(), 1u);
    const std::regex line("0\\.0\\.0\\.0:10443 ([0-9A-F]{40}) Root "
                          "\\{[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\}");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(lines[0], match, line)) << lines[0];
    const std::vector<std::uint8_t> hash = certificate.getHash();
    EXPECT_EQ(match[1].str(), framework::memory::ByteBuffer(hash.begin(), hash.end()).toHexString());
    EXPECT_EQ(orv::test::fileMode(data_.dataFolder() / "ssl_bindings"), 0644u);
}

TEST_F(TlsBinding, BindingAgainReplacesTheBindingWithANewApplicationId)
{
    const crypto::Certificate first = storedCertificate(L"First Key");
    const crypto::Certificate second = storedCertificate(L"Second Key");
    bindSslCertificate("0.0.0.0", 10443, first.getHash());
    bindSslCertificate("127.0.0.1", 10444, first.getHash());
    const std::string firstId = table().at(0).appId;
    bindSslCertificate("0.0.0.0", 10443, second.getHash());

    const std::vector<SslBinding> bindings = table();
    ASSERT_EQ(bindings.size(), 2u);
    EXPECT_EQ(bindings[0].ipPort, "0.0.0.0:10443");
    EXPECT_EQ(bindings[0].hash, second.getHash());
    EXPECT_NE(bindings[0].appId, firstId);
    EXPECT_EQ(bindings[1].ipPort, "127.0.0.1:10444");
}

TEST_F(TlsBinding, FailedBindKeepsThePortsBinding)
{
    const crypto::Certificate bound = storedCertificate(L"Orvanta Key");
    bindSslCertificate("0.0.0.0", 10443, bound.getHash());

    // A hash no certificate of "Root" has, and a certificate whose key is gone.
    expect_http_failure([] { bindSslCertificate("0.0.0.0", 10443, std::vector<std::uint8_t>(20, 0x5A)); },
                        "Failed to set the http server configi");
    const crypto::Certificate keyless = storedCertificate(L"Lost Key");
    provider_.deleteKey(L"Lost Key");
    expect_http_failure([&] { bindSslCertificate("0.0.0.0", 10443, keyless.getHash()); },
                        "Failed to set the http server configi");

    ASSERT_EQ(table().size(), 1u);
    EXPECT_EQ(table()[0].hash, bound.getHash());
    EXPECT_NO_THROW(findSslCredentials("127.0.0.1", 10443));
}

// A lookup does not use a damaged table; the next binding keeps it aside, with its bytes, and
// starts a new table.
TEST_F(TlsBinding, ADamagedTableIsKeptAsideByTheNextBinding)
{
    const crypto::Certificate certificate = storedCertificate(L"Orvanta Key");
    const std::string damaged = "0.0.0.0:10443 not-hex\n";
    orv::test::writeFile(data_.dataFolder() / "ssl_bindings", damaged);
    expect_http_failure([] { findSslCredentials("127.0.0.1", 10443); }, "Failed to read the http server config");
    EXPECT_EQ(orv::test::readFile(data_.dataFolder() / "ssl_bindings"), damaged);

    bindSslCertificate("0.0.0.0", 10443, certificate.getHash());
    ASSERT_EQ(table().size(), 1u);
    EXPECT_EQ(table()[0].ipPort, "0.0.0.0:10443");
    std::vector<std::string> aside;
    for (const auto& entry : std::filesystem::directory_iterator(data_.dataFolder())) {
        if (entry.path().filename().string().rfind("ssl_bindings.damaged-", 0) == 0) {
            aside.push_back(orv::test::readFile(entry.path()));
        }
    }
    EXPECT_EQ(aside, std::vector<std::string>{damaged});
}

TEST_F(TlsBinding, UnbindRemovesOnlyThatAddressAndPort)
{
    const crypto::Certificate certificate = storedCertificate(L"Orvanta Key");
    unbindSslCertificate("0.0.0.0", 10443, certificate.getHash());
    EXPECT_FALSE(std::filesystem::exists(data_.dataFolder() / "ssl_bindings"));

    bindSslCertificate("0.0.0.0", 10443, certificate.getHash());
    bindSslCertificate("127.0.0.1", 10443, certificate.getHash());
    unbindSslCertificate("https://localhost", 10443, {});
    ASSERT_EQ(table().size(), 1u);
    EXPECT_EQ(table()[0].ipPort, "127.0.0.1:10443");
    unbindSslCertificate("127.0.0.1", 10443, {});
    EXPECT_TRUE(table().empty());
    expect_http_failure([] { findSslCredentials("127.0.0.1", 10443); },
                        "No TLS certificate is bound to the address and port.");
}

std::string public_key_der_of_private_pem(const std::string& pem)
{
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    unsigned char* der = nullptr;
    const int length = key ? i2d_PUBKEY(key, &der) : 0;
    std::string result(reinterpret_cast<char*>(der), static_cast<std::size_t>(length > 0 ? length : 0));
    OPENSSL_free(der);
    EVP_PKEY_free(key);
    return result;
}

std::string public_key_der_of_certificate_pem(const std::string& pem)
{
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    unsigned char* der = nullptr;
    const int length = certificate ? i2d_PUBKEY(X509_get0_pubkey(certificate), &der) : 0;
    std::string result(reinterpret_cast<char*>(der), static_cast<std::size_t>(length > 0 ? length : 0));
    OPENSSL_free(der);
    X509_free(certificate);
    return result;
}

TEST_F(TlsBinding, ListenerFindsItsAddressFirstThenEveryAddress)
{
    const crypto::Certificate general = storedCertificate(L"General Key");
    const crypto::Certificate loopback = storedCertificate(L"Loopback Key");
    bindSslCertificate("0.0.0.0", 10443, general.getHash());
    bindSslCertificate("127.0.0.1", 10443, loopback.getHash());

    const SslCredentials exact = findSslCredentials("127.0.0.1", 10443);
    EXPECT_EQ(exact.certificatePem, loopback.toPem());
    EXPECT_EQ(public_key_der_of_private_pem(exact.privateKeyPem),
              public_key_der_of_certificate_pem(exact.certificatePem));
    EXPECT_EQ(findSslCredentials("127.0.0.2", 10443).certificatePem, general.toPem());
    expect_http_failure([] { findSslCredentials("127.0.0.1", 10444); },
                        "No TLS certificate is bound to the address and port.");

    // A binding whose certificate left the store, or whose key left the key storage.
    root_.deleteCertificate(root_.findCertificateByHash(loopback.getHash()).value());
    expect_http_failure([] { findSslCredentials("127.0.0.1", 10443); },
                        "The bound TLS certificate is not in its store.");
    provider_.deleteKey(L"General Key");
    expect_http_failure([] { findSslCredentials("127.0.0.2", 10443); },
                        "The bound TLS certificate has no private key.");
}

}  // namespace
