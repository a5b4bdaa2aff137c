/*
 * Decides at a start whether the service's certificate is reused or made anew, and removes key,
 * certificates and trust at uninstallation. generateCertificateIfNeeded first clears out
 * certificates with the legacy subject, then looks for a current one unless a legacy one was
 * found, and either binds the current one or passes a subject to createCertificate. The identifier
 * of the certificate before travels in the L= part of that subject, and the same part marks a
 * certificate as reusable at later starts. Key storage and certificate store change in a fixed
 * order, so that an interrupted start leaves a usable pair.
 */
#include "vek/windows/service/ServiceCertificate.hpp"

#include "framework/logging/Log.hpp"
#include "vek/core/VekRegistry.hpp"
#include "vek/windows/service/BrowserTrust.hpp"
#include "vek/windows/service/VekServiceDefaults.hpp"
#include "vek/windows/service/VekWindowsService.hpp"
#include "windows/crypto/CertificateStore.hpp"
#include "windows/crypto/CertificateUtils.hpp"
#include "windows/crypto/CryptoException.hpp"
#include "windows/crypto/CryptoKey.hpp"
#include "windows/crypto/CryptoStorageProvider.hpp"
#include "windows/http/HttpConfig.hpp"

#include <cstdint>
#include <exception>

namespace orv::vek::windows::service {
namespace {

namespace logging = framework::logging;
namespace crypto = ::windows::crypto;
using crypto::CertificateUtils;

constexpr wchar_t root_store[] = L"Root";
// The new key waits under this name until its certificate is in the store.
const std::wstring staging_key_name = CERT_NAME + L".new";

// An identifier of the two bytes 0a ff gives CERT_SUBJECT followed by ", L=0aff".
std::wstring identified_subject(const crypto::Certificate& previous)
{
    return CERT_SUBJECT + L", L=" + logging::from_utf8(crypto::to_hex_string(previous.getIdentifier()));
}

// The cast keeps the low 16 bits, so the port must lie between 0 and 65535: 75979 would be bound
// as 10443. The binding refers to the certificate by its hash and must therefore be set again for
// each new certificate.
void bind_to_port(const std::string& host, int port, const crypto::Certificate& certificate)
{
    ::windows::http::bindSslCertificate(host.c_str(), static_cast<std::uint16_t>(port), certificate.getHash());
}

// The service's certificate whose key is in storage. A key file that cannot be read is moved
// aside, and the start goes on as without a certificate: a new key and certificate are made.
std::optional<crypto::Certificate> find_current_certificate(const crypto::CryptoStorageProvider& provider,
                                                            const crypto::CertificateStore& store)
{
    // Only a CryptoException leads to a new key; other exceptions pass on to the caller and end
    // the start.
    try {
        return CertificateUtils::findCertificate(provider, store, CERT_SUBJECT, CERT_NAME);
    } catch (const crypto::CryptoException& e) {
        FRAMEWORK_LOG_EXCEPTION(logging::channel_core, logging::error, e);
        provider.setKeyAside(CERT_NAME.c_str(), e.what());
        return std::nullopt;
    }
}

}  // namespace

config::VekConfig createCertificateConfig(const crypto::Certificate& certificate, const std::string& host, int port,
                                          config::run_mode_t runMode, int timeout)
{
    return createConfig(port, host, crypto::to_hex_string(certificate.getIdentifier()), runMode, timeout);
}

std::optional<crypto::Certificate> removeLegacyCertificate(const crypto::CertificateStore& store,
                                                           const ServiceEndpoint& endpoint) noexcept
{
    try {
        std::vector<crypto::Certificate> found = store.findCertificates(LEGACY_CERT_SUBJECT);
        if (found.empty()) {
            return std::nullopt;
        }
        // A copy that outlives the list and the removal from the store: its hash is needed for the
        // unbinding below, its identifier by the caller for the new subject.
        crypto::Certificate legacy = found.front().duplicate();
        // The key is shared with the current certificate's name: it is replaced, not deleted here.
        CertificateUtils::removeCertificates(store, LEGACY_CERT_SUBJECT);
        ::windows::http::unbindSslCertificate(endpoint.base.getHost().c_str(),
                                              static_cast<std::uint16_t>(endpoint.port), legacy.getHash());
        return legacy;
    } catch (const std::exception&) {
        // This also covers a failure after the removal, such as in the unbinding: the caller then
        // goes on as if there had been no legacy certificate.
        return std::nullopt;
    }
}

CertificateAndConfig generateCertificateIfNeeded(const ServiceEndpoint& endpoint)
{
    const crypto::CertificateStore store(root_store);
    const crypto::CryptoStorageProvider provider;
    const std::string& host = endpoint.base.getHost();

    const std::optional<crypto::Certificate> legacy = removeLegacyCertificate(store, endpoint);
    // After a legacy clean-up the new certificate takes the legacy identifier, whatever else exists.
    std::optional<crypto::Certificate> current;
    // With a legacy certificate the current one is not even looked up; createCertificate replaces
    // its key and removes the certificates under CERT_SUBJECT.
    if (!legacy) {
        current = find_current_certificate(provider, store);
    }

    std::wstring subject = CERT_SUBJECT;
    if (current) {
        // These certificates are self-signed, so the issuer name equals the subject and shows the
        // L= part that identified_subject wrote. A certificate without it is replaced once by one
        // that carries its identifier.
        if (current->getIssuerName().find(L"L=") != std::wstring::npos) {
            FRAMEWORK_LOG(logging::channel_core, logging::info, "No new SSL certificate required");
            // Built before the return moves the certificate out of current.
            config::VekConfig config =
                createCertificateConfig(*current, host, endpoint.port, config::run_mode_t::server, endpoint.timeout);
            bind_to_port(host, endpoint.port, *current);
            return {std::move(*current), std::move(config)};
        }
        subject = identified_subject(*current);
    } else if (legacy) {
        subject = identified_subject(*legacy);
    }
    FRAMEWORK_LOG(logging::channel_core, logging::info, "Creating SSL certificate");
    return createCertificate(endpoint, store, provider, subject);
}

CertificateAndConfig createCertificate(const ServiceEndpoint& endpoint, const crypto::CertificateStore& store,
                                       const crypto::CryptoStorageProvider& provider, const std::wstring& subject)
{
    FRAMEWORK_LOG(logging::channel_core, logging::info, "Generating private RSA key for key " << CERT_NAME);
    // Frees the staging name before createKey uses it: a leftover key is deleted, and one that
    // cannot be checked or deleted is moved aside.
    try {
        if (provider.hasKey(staging_key_name.c_str())) {
            provider.deleteKey(staging_key_name.c_str());  // left by a start that was interrupted
        }
    } catch (const crypto::CryptoException& e) {
        provider.setKeyAside(staging_key_name.c_str(), e.what());
    }
    const crypto::CryptoKey key = provider.createKey(staging_key_name.c_str());

    FRAMEWORK_LOG(logging::channel_core, logging::info, "Generating public SSL certificate");
    crypto::Certificate certificate = key.createSelfSignedCertificate(subject.c_str());

    FRAMEWORK_LOG(logging::channel_core, logging::info, "Adding the public SSL certificate to the store");
    // The certificate goes in before the key takes its final name. The other way round, a failure
    // here would leave a key under CERT_NAME that no certificate in the store matches.
    store.addCertificate(certificate);
    // Until here the old key and certificate still work; from here the new ones do.
    provider.replaceKey(staging_key_name.c_str(), CERT_NAME.c_str());
    // The new certificate is passed as the one to keep, since it is already in the store under a
    // subject that begins with CERT_SUBJECT.
    CertificateUtils::removeCertificates(store, CERT_SUBJECT, &certificate);

    FRAMEWORK_LOG(logging::channel_core, logging::info, "Configuring the VEK URL path to use the new SSL certificate");
    config::VekConfig config = createCertificateConfig(certificate, endpoint.base.getHost(), endpoint.port,
                                                       config::run_mode_t::server, endpoint.timeout);
    // Comes last, so the port refers to a certificate whose key already has its final name. A
    // failure here ends the start, and the next one binds again.
    bind_to_port(endpoint.base.getHost(), endpoint.port, certificate);
    return {std::move(certificate), std::move(config)};
}

void removeServiceCertificate() noexcept
{
    // Two separate blocks, so that the trust is withdrawn even when removing the key and
    // certificates fails.
    try {
        const crypto::CryptoStorageProvider provider;
        const crypto::CertificateStore store(root_store);
        // Nothing is removed here unless a certificate with its key in storage is found.
        if (CertificateUtils::findCertificate(provider, store, CERT_SUBJECT, CERT_NAME)) {
            CertificateUtils::removeOldCertificateData(provider, store, CERT_SUBJECT, CERT_NAME);
        }
    } catch (const std::exception&) {
        // Uninstallation goes on without the clean-up.
    }
    try {
        // Built from the defaults only to read the system trust settings; the empty uid stands for
        // no certificate.
        const VekRegistry registry(
            createConfig(DEFAULT_PORT, DEFAULT_BASE_ADDRESS, "", config::run_mode_t::server, DEFAULT_TIMEOUT));
        removeServiceCertificateTrust(registry.getSystemTrustSettings());
    } catch (const std::exception&) {
        // As above.
    }
}

}  // namespace orv::vek::windows::service
