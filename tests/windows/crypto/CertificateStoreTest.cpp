/*
 * Checks a certificate store kept as files: one folder per store name, holding a PEM file for each
 * certificate and an index of hashes that fixes their order. The tests open several
 * CertificateStore objects on the same folder and also inspect or remove files directly. What one
 * object adds or deletes is visible through another, yet a certificate can be deleted only through
 * the object that returned it.
 */
#include "windows/crypto/CertificateStore.hpp"
#include "windows/crypto/CertificateUtils.hpp"
#include "windows/crypto/CryptoException.hpp"
#include "windows/crypto/CryptoStorageProvider.hpp"

#include "TestCertificates.hpp"
#include "support/TempDataFolder.hpp"
#include "support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using namespace windows::crypto;

// Provides a temporary data folder and one key for all certificates of a test. Since they share
// the key, subject and serial are what tell them apart.
class RootStore : public ::testing::Test {
protected:
    Certificate make(const std::string& subject, std::uint8_t serial)
    {
        orv::test::CertificateFields fields;
        fields.subject = subject;
        fields.serial = {serial};
        return orv::test::makeCertificate(key_, fields);
    }

    // Hex form of the hashes, in which the index lines and the PEM file names are written too.
    static std::vector<std::string> hashes(const std::vector<Certificate>& certificates)
    {
        std::vector<std::string> result;
        for (const Certificate& certificate : certificates) {
            result.push_back(to_hex_string(certificate.getHash()));
        }
        return result;
    }

    fs::path storeFolder() const { return data_.dataFolder() / "stores" / "Root"; }

    orv::test::TempDataFolder data_;
    CryptoKey key_ = orv::test::makeLooseKey();
};

TEST_F(RootStore, KeepsTheOrderOfAdditionAndReplacesACertificateInItsPlace)
{
    const Certificate a = make("CN=a", 1);
    const Certificate b = make("CN=b", 2);
    const Certificate c = make("CN=c", 3);
    {
        // The inner scope ends this object before the store is opened again, so the order found
        // below can only come from disk.
        const CertificateStore store(L"Root");
        store.addCertificate(a);
        store.addCertificate(b);
        store.addCertificate(c);
        // b is already stored: adding it again keeps it in second place and adds no further index
        // line.
        store.addCertificate(b);
    }
    const CertificateStore reopened(L"Root");
    const std::vector<std::string> expected{to_hex_string(a.getHash()), to_hex_string(b.getHash()),
                                            to_hex_string(c.getHash())};
    EXPECT_EQ(hashes(reopened.certificates()), expected);
    EXPECT_EQ(orv::test::readLines(storeFolder() / "index"), expected);

    // Public files in a public folder, one PEM file per certificate.
    EXPECT_EQ(orv::test::fileMode(storeFolder()), 0755u);
    EXPECT_EQ(orv::test::fileMode(storeFolder() / "index"), 0644u);
    for (const std::string& hash : expected) {
        EXPECT_EQ(orv::test::fileMode(storeFolder() / (hash + ".pem")), 0644u);
    }
    EXPECT_EQ(orv::test::readFile(storeFolder() / (expected[1] + ".pem")), b.toPem());
    // The index and three PEM files. A leftover temporary file would raise the count.
    EXPECT_EQ(std::distance(fs::directory_iterator(storeFolder()), fs::directory_iterator()), 4);
}

TEST_F(RootStore, DeletesOnlyCertificatesTakenFromTheSameStoreObject)
{
    const CertificateStore store(L"Root");
    const Certificate loose = make("CN=orvanta", 1);
    store.addCertificate(loose);
    const CertificateStore other(L"Root");
    std::vector<Certificate> found = other.findCertificates(L"CN=orvanta");
    ASSERT_EQ(found.size(), 1u);

    // loose was added to this store but not obtained from it, and found[0] came from the other
    // object, so both are refused. The cast gives the two list elements one pointer type, without
    // which the loop would not compile.
    for (const Certificate* foreign : {&loose, static_cast<const Certificate*>(&found[0])}) {
        try {
            store.deleteCertificate(*foreign);
            ADD_FAILURE() << "deleted a certificate of another store";
        } catch (const CryptoException& failure) {
            EXPECT_STREQ(failure.what(), "The certificate does not belong to this store.");
            EXPECT_EQ(failure.code(), ERROR_INVALID_HANDLE);
        }
    }
    EXPECT_EQ(store.certificates().size(), 1u);

    other.deleteCertificate(found[0]);
    // The deletion made through other shows here at once. The certificate object that was deleted
    // stays readable, as the next line checks.
    EXPECT_TRUE(store.certificates().empty());
    EXPECT_EQ(found[0].getHash(), loose.getHash());
    EXPECT_FALSE(fs::exists(storeFolder() / (to_hex_string(loose.getHash()) + ".pem")));
}

TEST_F(RootStore, FindsSubjectsContainingTheTextCaseSensitivelyInStoreOrder)
{
    const CertificateStore store(L"Root");
    std::vector<Certificate> added;
    for (const auto& [subject, serial] : std::vector<std::pair<std::string, std::uint8_t>>{
             {"C=BE, CN=orvanta.example", 1}, {"C=BE, CN=other", 2}, {"C=BE, CN=orvanta", 3}}) {
        added.push_back(make(subject, serial));
        store.addCertificate(added.back());
    }
    std::vector<std::wstring> subjects;
    for (const Certificate& certificate : store.findCertificates(L"CN=orvanta")) {
        subjects.push_back(certificate.getSubjectName());
    }
    // The text only has to be contained in the subject, so the longer orvanta.example matches as
    // well.
    EXPECT_EQ(subjects, (std::vector<std::wstring>{L"C=BE, CN=orvanta.example", L"C=BE, CN=orvanta"}));
    EXPECT_TRUE(store.findCertificates(L"cn=orvanta").empty());

    // The certificate itself, not one made again: its validity starts at the second it is made.
    const std::optional<Certificate> byHash = store.findCertificateByHash(added[1].getHash());
    ASSERT_TRUE(byHash.has_value());
    EXPECT_EQ(byHash->getSubjectName(), L"C=BE, CN=other");
    EXPECT_FALSE(store.findCertificateByHash(std::vector<std::uint8_t>(20, 0)).has_value());
}

TEST_F(RootStore, StoreNamesAreSeparateFoldersInsideTheStoreFolder)
{
    const CertificateStore root(L"Root");
    // The name is percent-encoded, with . as %2E and / as %2F, so ../Root becomes a single folder
    // name beside Root instead of a path that leads elsewhere.
    const CertificateStore escaping(L"../Root");
    escaping.addCertificate(make("CN=elsewhere", 1));
    EXPECT_TRUE(root.certificates().empty());
    // Root counts although nothing was added to it, because opening a store already creates its
    // folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(data_.dataFolder() / "stores"), fs::directory_iterator()), 2);
    EXPECT_TRUE(fs::is_directory(data_.dataFolder() / "stores" / "%2E%2E%2FRoot"));
}

TEST_F(RootStore, CertificateFileLostMeanwhileIsLeftOut)
{
    const CertificateStore store(L"Root");
    const Certificate a = make("CN=a", 1);
    store.addCertificate(a);
    store.addCertificate(make("CN=b", 2));
    // The index still lists this hash, so reading the store has to pass over an entry without a
    // file instead of failing.
    fs::remove(storeFolder() / (to_hex_string(a.getHash()) + ".pem"));
    const std::vector<Certificate> left = store.certificates();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].getSubjectName(), L"CN=b");
}

}  // namespace
