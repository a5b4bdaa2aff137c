#include "windows/crypto/CryptoException.hpp"
#include "windows/crypto/CryptoStorageProvider.hpp"

#include "support/TempDataFolder.hpp"
#include "support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <filesystem>
#include <functional>
#include <set>

namespace {

namespace fs = std::filesystem;
using namespace windows::crypto;

void expect_crypto_failure(const std::function<void()>& call, const std::string& message, std::int32_t code)
{
    try {
        call();
        ADD_FAILURE() << "no exception, expected " << message;
    } catch (const CryptoException& failure) {
        EXPECT_EQ(failure.what(), message);
        EXPECT_EQ(failure.code(), code) << message;
    }
}

class KeyStorage : public ::testing::Test {
protected:
    fs::path keysFolder() const { return data_.dataFolder() / "keys"; }

    orv::test::TempDataFolder data_;
};

TEST_F(KeyStorage, CreatedKeyIsAPrivateRsaFileThatIsReopenedAndDeleted)
{
    const CryptoStorageProvider provider;
    EXPECT_FALSE(provider.hasKey(L"Orvanta Key"));
    const CryptoKey created = provider.createKey(L"Orvanta Key");

    const fs::path file = keysFolder() / "Orvanta%20Key.pem";
    EXPECT_EQ(created.file(), file);
    EXPECT_EQ(orv::test::fileMode(keysFolder()), 0700u);
    EXPECT_EQ(orv::test::fileMode(file), 0600u);
    EXPECT_EQ(orv::test::readFile(file).rfind("-----BEGIN PRIVATE KEY-----\n", 0), 0u);

    // Read back with OpenSSL alone: an RSA key of 2048 bits, the same as the created one.
    FILE* in = std::fopen(file.c_str(), "r");
    ASSERT_NE(in, nullptr);
    EVP_PKEY* stored = PEM_read_PrivateKey(in, nullptr, nullptr, nullptr);
    std::fclose(in);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(EVP_PKEY_is_a(stored, "RSA"), 1);
    EXPECT_EQ(EVP_PKEY_get_bits(stored), 2048);
    EXPECT_EQ(EVP_PKEY_eq(stored, created.native()), 1);
    EVP_PKEY_free(stored);

    const CryptoStorageProvider other;
    EXPECT_TRUE(other.hasKey(L"Orvanta Key"));
    EXPECT_EQ(EVP_PKEY_eq(other.openKey(L"Orvanta Key").native(), created.native()), 1);

    other.deleteKey(L"Orvanta Key");
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(provider.hasKey(L"Orvanta Key"));
}

TEST_F(KeyStorage, AbsentKeyIsAnErrorOnlyForOpenAndDelete)
{
    const CryptoStorageProvider provider;
    EXPECT_FALSE(provider.hasKey(L"never created"));
    expect_crypto_failure([&] { provider.openKey(L"never created"); }, "Failed open the RSA key", NTE_BAD_KEYSET);
    expect_crypto_failure([&] { provider.deleteKey(L"never created"); }, "Failed open the RSA key", NTE_BAD_KEYSET);
    expect_crypto_failure([&] { provider.hasKey(L""); }, "Failed to open the RSA key", NTE_INVALID_PARAMETER);
}

TEST_F(KeyStorage, CreatingATakenNameKeepsTheOldKey)
{
    const CryptoStorageProvider provider;
    provider.createKey(L"Orvanta Key");
    const std::string before = orv::test::readFile(keysFolder() / "Orvanta%20Key.pem");
    expect_crypto_failure([&] { provider.createKey(L"Orvanta Key"); }, "Failed to create the RSA key", NTE_EXISTS);
    EXPECT_EQ(orv::test::readFile(keysFolder() / "Orvanta%20Key.pem"), before);
}

TEST_F(KeyStorage, KeyNamesStayInsideTheKeyFolder)
{
    const CryptoStorageProvider provider;
    const std::vector<std::wstring> names{L"../escape", L"a/b", L"..", L".", L"Cl\u00e9 \u20ac"};
    std::set<std::string> publicKeys;
    for (const std::wstring& name : names) {
        provider.createKey(name.c_str());
    }
    for (const std::wstring& name : names) {
        EXPECT_TRUE(provider.hasKey(name.c_str()));
        const CryptoKey key = provider.openKey(name.c_str());
        EXPECT_EQ(key.file().parent_path(), keysFolder());
        unsigned char* der = nullptr;
        const int length = i2d_PUBKEY(key.native(), &der);
        publicKeys.emplace(reinterpret_cast<char*>(der), static_cast<std::size_t>(length));
        OPENSSL_free(der);
    }
    EXPECT_EQ(publicKeys.size(), names.size());
    EXPECT_EQ(std::distance(fs::directory_iterator(keysFolder()), fs::directory_iterator()),
              static_cast<std::ptrdiff_t>(names.size()));
    EXPECT_EQ(std::distance(fs::directory_iterator(data_.dataFolder()), fs::directory_iterator()), 1);
}

TEST_F(KeyStorage, DamagedKeyFileIsAnError)
{
    const CryptoStorageProvider provider;
    orv::test::writeFile(keysFolder() / "Broken.pem", "-----BEGIN PRIVATE KEY-----\nAAAA\n");
    expect_crypto_failure([&] { provider.hasKey(L"Broken"); }, "Failed to open the RSA key", NTE_BAD_DATA);
}

TEST_F(KeyStorage, LooseFolderModeIsTightenedWhenTheProviderOpens)
{
    fs::create_directories(keysFolder());
    fs::permissions(keysFolder(), fs::perms::all);
    const CryptoStorageProvider provider;
    EXPECT_EQ(orv::test::fileMode(keysFolder()), 0700u);
}

TEST_F(KeyStorage, UnusableDataFolderFailsToOpen)
{
    fs::create_directories(data_.dataFolder());
    orv::test::writeFile(keysFolder(), "a file where the folder belongs");
    expect_crypto_failure([] { CryptoStorageProvider provider; }, "Failed to open the crypto storage provider", ENOTDIR);
}

TEST_F(KeyStorage, ReplacedKeyTakesTheNameAndTheOldKeyIsGone)
{
    const CryptoStorageProvider provider;
    const CryptoKey old = provider.createKey(L"Orvanta Key");
    const CryptoKey fresh = provider.createKey(L"Orvanta Key.new");
    provider.replaceKey(L"Orvanta Key.new", L"Orvanta Key");
    EXPECT_FALSE(provider.hasKey(L"Orvanta Key.new"));
    const CryptoKey named = provider.openKey(L"Orvanta Key");
    EXPECT_EQ(EVP_PKEY_eq(named.native(), fresh.native()), 1);
    EXPECT_NE(EVP_PKEY_eq(named.native(), old.native()), 1);
    EXPECT_EQ(orv::test::fileMode(keysFolder() / "Orvanta%20Key.pem"), 0600u);

    // A missing source changes nothing.
    expect_crypto_failure([&] { provider.replaceKey(L"Orvanta Key.new", L"Orvanta Key"); }, "Failed open the RSA key",
                          NTE_BAD_KEYSET);
    EXPECT_TRUE(provider.hasKey(L"Orvanta Key"));
}

}  // namespace
