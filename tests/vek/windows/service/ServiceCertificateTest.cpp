/*
 * Exercises the certificate step of a service start: the key, the self-signed certificate in the
 * Root store, the port binding and the uid in the returned config. A test may call start() several
 * times, and each start finds what the previous one left. The first certificate has no identifier
 * in its subject, the second start replaces it with one that has, and later starts reuse that one.
 * Other tests begin from a legacy certificate or a leftover key, or remove the service's entries
 * again.
 */
#include "vek/windows/service/ServiceCertificate.hpp"

#include "vek/windows/service/VekServiceDefaults.hpp"
#include "vek/windows/service/VekWindowsService.hpp"
#include "windows/crypto/CertificateStore.hpp"
#include "windows/crypto/CertificateUtils.hpp"
#include "windows/crypto/CryptoKey.hpp"
#include "windows/crypto/CryptoStorageProvider.hpp"
#include "windows/http/SslBindingTable.hpp"
#include "windows/http/SslCredentials.hpp"

#include "framework/logging/Log.hpp"
#include "support/LogRecorder.hpp"
#include "support/TempDataFolder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace logging = framework::logging;
namespace crypto = windows::crypto;
namespace svc = orv::vek::windows::service;
using orv::vek::CERT_NAME;
using orv::vek::CERT_SUBJECT;

class ServiceStartCertificate : public ::testing::Test {
protected:
    // Runs one service start as far as the certificate. Calling it again within a test stands for
    // a restart, and only the port can differ between calls.
    svc::CertificateAndConfig start(int port = 10443)
    {
        const auto base = svc::createConfig(port, svc::DEFAULT_BASE_ADDRESS, "", orv::vek::config::run_mode_t::server, 60);
        return svc::generateCertificateIfNeeded(svc::ServiceEndpoint{base, port, 60});
    }

    // Opens the store anew on each call, so comparing the result with a one-element list also
    // proves that no older certificate remains.
    std::vector<std::wstring> subjects() const
    {
        std::vector<std::wstring> result;
        for (const auto& certificate : crypto::CertificateStore(L"Root").certificates()) {
            result.push_back(certificate.getSubjectName());
        }
        return result;
    }

    // The binding of a port names the certificate, and the listener's lookup finds it with its key.
    void expectBound(int port, const crypto::Certificate& certificate) const
    {
        const auto credentials = windows::http::findSslCredentials("127.0.0.1", static_cast<std::uint16_t>(port));
        EXPECT_EQ(credentials.certificatePem, certificate.toPem()) << "port " << port;
    }

    orv::test::TempDataFolder data_;
    orv::test::LogRecorder log_;
};

TEST_F(ServiceStartCertificate, FirstStartCreatesKeyCertificateAndBinding)
{
    const auto [certificate, config] = start();
    EXPECT_EQ(certificate.getSubjectName(), CERT_SUBJECT);  // no identifier yet
    // With no identifier in the subject, the uid is the certificate's own identifier in hex.
    EXPECT_EQ(config.getUid(), crypto::to_hex_string(certificate.getIdentifier()));
    EXPECT_EQ(config.getCertName(), CERT_NAME);
    EXPECT_EQ(config.getPort(), 10443);
    expectBound(10443, certificate);
    for (const std::string line : {"Creating SSL certificate", "Generating private RSA key for key Orvanta Key",
                                   "Generating public SSL certificate", "Adding the public SSL certificate to the store",
                                   "Configuring the VEK URL path to use the new SSL certificate"}) {
        EXPECT_TRUE(log_.contains(logging::info, line)) << line;
    }
    // A new key is first made under this staging name, which must be free again once the start is
    // done.
    EXPECT_FALSE(crypto::CryptoStorageProvider().hasKey(L"Orvanta Key.new"));
}

TEST_F(ServiceStartCertificate, SecondStartAddsTheIdentifierKeepingTheUidAndThirdReusesIt)
{
    const auto first = start();
    const std::string uid = first.second.getUid();

    const auto second = start();
    // The first certificate's identifier moves into the subject as L=, so the uid survives
    // although the certificate is a new one.
    EXPECT_EQ(second.first.getSubjectName(), CERT_SUBJECT + L", L=" + logging::from_utf8(uid));
    EXPECT_EQ(second.second.getUid(), uid);
    EXPECT_EQ(subjects(), std::vector<std::wstring>{second.first.getSubjectName()}) << "the old certificate is gone";
    EXPECT_TRUE(crypto::CryptoStorageProvider().openKey(CERT_NAME.c_str()).belongsTo(second.first));
    expectBound(10443, second.first);

    // Needs a recorder of its own, because log_ already holds the creation messages of the earlier
    // starts.
    const orv::test::LogRecorder third_log;
    const auto third = start();
    EXPECT_TRUE(third_log.contains(logging::info, "No new SSL certificate required"));
    EXPECT_FALSE(third_log.contains(logging::info, "Creating SSL certificate"));
    EXPECT_EQ(third.first.getHash(), second.first.getHash());
    EXPECT_EQ(third.second.getUid(), uid);
}

// The binding follows the port at every start, also when the certificate is reused.
TEST_F(ServiceStartCertificate, AReusedCertificateIsBoundToAChangedPort)
{
    start();
    // Only a certificate with an identifier in its subject is reused, and this second start is the
    // first to make one. After a single start the hashes below would differ.
    const auto reused = start();
    const auto moved = start(10444);
    EXPECT_EQ(moved.first.getHash(), reused.first.getHash());
    expectBound(10444, moved.first);
}

TEST_F(ServiceStartCertificate, ALegacyCertificateIsRemovedAndItsIdentifierCarriedOn)
{
    const crypto::CryptoStorageProvider provider;
    const crypto::CertificateStore store(L"Root");
    // The legacy key has the very name the service uses, so the start has to replace an existing
    // key.
    const crypto::CryptoKey legacyKey = provider.createKey(CERT_NAME.c_str());
    const crypto::Certificate legacy = legacyKey.createSelfSignedCertificate(svc::LEGACY_CERT_SUBJECT.c_str());
    store.addCertificate(legacy);

    const auto [certificate, config] = start();
    const std::string legacyId = crypto::to_hex_string(legacy.getIdentifier());
    EXPECT_EQ(certificate.getSubjectName(), CERT_SUBJECT + L", L=" + logging::from_utf8(legacyId));
    EXPECT_EQ(config.getUid(), legacyId);
    EXPECT_EQ(subjects(), std::vector<std::wstring>{certificate.getSubjectName()});
    EXPECT_FALSE(provider.openKey(CERT_NAME.c_str()).belongsTo(legacy));
}

// A renewal interrupted after the new key was made leaves the old certificate working.
TEST_F(ServiceStartCertificate, ALeftoverStagingKeyDoesNotBlockTheNextRenewal)
{
    const auto first = start();
    crypto::CryptoStorageProvider().createKey(L"Orvanta Key.new");
    // The first certificate lacks the L= part, so this start must renew while the staging name is
    // already taken.
    const auto second = start();
    EXPECT_NE(second.first.getSubjectName().find(L", L="), std::wstring::npos);
    EXPECT_FALSE(crypto::CryptoStorageProvider().hasKey(L"Orvanta Key.new"));
    expectBound(10443, second.first);
}

TEST_F(ServiceStartCertificate, UninstallRemovesTheKeyAndCertificatesButLeavesOthers)
{
    start();
    const crypto::CryptoStorageProvider provider;
    const crypto::CertificateStore store(L"Root");
    const crypto::CryptoKey other = provider.createKey(L"Other Key");
    // A certificate with a foreign subject in the same store shows that removal picks out the
    // service's own instead of emptying the store.
    store.addCertificate(other.createSelfSignedCertificate(L"C=BE, CN=someone else"));

    svc::removeServiceCertificate();
    EXPECT_FALSE(provider.hasKey(CERT_NAME.c_str()));
    EXPECT_EQ(subjects(), std::vector<std::wstring>{L"C=BE, CN=someone else"});
    svc::removeServiceCertificate();  // nothing left to remove: no failure
}

}  // namespace
