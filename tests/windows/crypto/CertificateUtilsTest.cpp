#include "windows/crypto/CertificateUtils.hpp"

#include "TestCertificates.hpp"
#include "support/LogRecorder.hpp"
#include "support/TempDataFolder.hpp"

#include <gtest/gtest.h>

namespace {

using namespace windows::crypto;

const std::wstring service_subject = L"C=BE, O=Meridel, OU=Product Development, CN=orvanta";
const std::wstring service_key = L"Orvanta Key";
constexpr std::time_t day = 24 * 3600;

std::vector<std::string> texts(const orv::test::LogRecorder& log)
{
    std::vector<std::string> result;
    for (const orv::test::LogRecorder::Entry& entry : log.entries()) {
        EXPECT_EQ(entry.level, framework::logging::info) << entry.text;
        result.push_back(entry.text);
    }
    return result;
}

class ServiceCertificate : public ::testing::Test {
protected:
    Certificate make(const CryptoKey& key, std::uint8_t serial, std::time_t validFrom = -60,
                     std::time_t validUntil = 365 * day, const std::string& subject = {})
    {
        orv::test::CertificateFields fields;
        if (!subject.empty()) {
            fields.subject = subject;
        }
        fields.serial = {serial};
        fields.validFrom = validFrom;
        fields.validUntil = validUntil;
        return orv::test::makeCertificate(key, fields);
    }

    std::optional<Certificate> find() const
    {
        return CertificateUtils::findCertificate(provider_, store_, service_subject, service_key);
    }

    std::vector<std::wstring> subjects() const
    {
        std::vector<std::wstring> result;
        for (const Certificate& certificate : store_.certificates()) {
            result.push_back(certificate.getSubjectName());
        }
        return result;
    }

    orv::test::TempDataFolder data_;
    CryptoStorageProvider provider_;
    CertificateStore store_{L"Root"};
};

struct ValidityCase {
    std::time_t validFrom;
    std::time_t validUntil;
    bool found;
};

TEST_F(ServiceCertificate, IsFoundOnlyWhileValidWithMoreThanSevenDaysLeft)
{
    const CryptoKey key = provider_.createKey(service_key.c_str());
    const std::vector<ValidityCase> cases{
        {60, 365 * day, false}, {-60, 6 * day, false}, {-60, 7 * day - 60, false}, {-60, 8 * day, true}, {-60, -1, false}};
    std::uint8_t serial = 1;
    for (const ValidityCase& entry : cases) {
        const Certificate certificate = make(key, serial++, entry.validFrom, entry.validUntil);
        store_.addCertificate(certificate);
        EXPECT_EQ(find().has_value(), entry.found) << entry.validFrom << " " << entry.validUntil;
        store_.deleteCertificate(store_.findCertificates(service_subject).at(0));
    }
}

TEST_F(ServiceCertificate, NeedsItsOwnKeyInTheKeyStorage)
{
    const CryptoKey foreign = orv::test::makeLooseKey();
    store_.addCertificate(make(foreign, 1));
    EXPECT_FALSE(find().has_value()) << "found without the key";

    // A certificate with the subject but another key is not the service's.
    const CryptoKey key = provider_.createKey(service_key.c_str());
    EXPECT_FALSE(find().has_value());

    const Certificate own = make(key, 2);
    store_.addCertificate(own);
    store_.addCertificate(make(key, 3));
    const std::optional<Certificate> found = find();
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->getHash(), own.getHash()) << "not the first valid one in store order";

    provider_.deleteKey(service_key.c_str());
    EXPECT_FALSE(find().has_value());
}

TEST_F(ServiceCertificate, RemovalDeletesTheKeyAndOnlyCertificatesOfTheNamedSubject)
{
    const CryptoKey key = provider_.createKey(service_key.c_str());
    const std::string subject = "C=BE, O=Meridel, OU=Product Development, CN=orvanta";
    const Certificate plain = make(key, 1, -60, 365 * day, subject);
    const Certificate renewed = make(key, 2, -60, 365 * day, subject + ", L=0a1b");
    for (const Certificate* certificate : {&plain, &renewed}) {
        store_.addCertificate(*certificate);
    }
    std::uint8_t serial = 3;
    for (const std::string& kept : {subject + ".example", subject + ", O=Other", subject + ", L=not-hex",
                                    "C=NL, " + subject}) {
        store_.addCertificate(make(key, serial++, -60, 365 * day, kept));
    }
    const orv::test::LogRecorder log;

    CertificateUtils::removeOldCertificateData(provider_, store_, service_subject, service_key);

    EXPECT_FALSE(provider_.hasKey(service_key.c_str()));
    EXPECT_EQ(subjects(), (std::vector<std::wstring>{service_subject + L".example", service_subject + L", O=Other",
                                                      service_subject + L", L=not-hex", L"C=NL, " + service_subject}));
    EXPECT_EQ(texts(log), (std::vector<std::string>{
                               "Removing old VEK certificate key Orvanta Key",
                               "Removing old VEK certificate (hash = " + to_hex_string(plain.getHash()) + ")",
                               "Removing old VEK certificate (hash = " + to_hex_string(renewed.getHash()) + ")",
                           }));
}

TEST_F(ServiceCertificate, RemovalWithoutKeyOrCertificateChangesAndLogsNothing)
{
    const CryptoKey other = provider_.createKey(L"Other Key");
    store_.addCertificate(make(other, 1, -60, 365 * day, "C=BE, CN=someone else"));
    const orv::test::LogRecorder log;
    CertificateUtils::removeOldCertificateData(provider_, store_, service_subject, service_key);
    EXPECT_TRUE(log.entries().empty());
    EXPECT_TRUE(provider_.hasKey(L"Other Key"));
    EXPECT_EQ(subjects(), (std::vector<std::wstring>{L"C=BE, CN=someone else"}));
}

}  // namespace
