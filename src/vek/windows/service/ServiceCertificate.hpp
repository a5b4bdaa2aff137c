#pragma once

#include "vek/config/VekConfig.hpp"
#include "windows/crypto/Certificate.hpp"

#include <optional>
#include <string>
#include <utility>

namespace windows::crypto {
class CertificateStore;
class CryptoStorageProvider;
class CryptoKey;
}  // namespace windows::crypto

// The service's TLS certificate for the loopback host name: created or reused at each start,
// bound to the HTTPS port, removed at uninstallation.
namespace orv::vek::windows::service {

using CertificateAndConfig = std::pair<::windows::crypto::Certificate, config::VekConfig>;

// Where the service listens: the base configuration (host, folders) and the settings' port and
// response time-out.
struct ServiceEndpoint {
    const config::VekConfig& base;
    int port;
    int timeout;
};

// The server's configuration for a certificate: createConfig with the certificate's identifier in
// lower-case hex as uid.
config::VekConfig createCertificateConfig(const ::windows::crypto::Certificate& certificate, const std::string& host,
                                          int port, config::run_mode_t runMode, int timeout);

// The certificate in use and the server configuration: a current certificate with its identifier
// is reused, anything else is replaced by a new one that keeps the identifier of the one before.
// Either way the certificate is bound to the port, so a changed port keeps working.
CertificateAndConfig generateCertificateIfNeeded(const ServiceEndpoint& endpoint);

// A new certificate for `subject` with a new key, in the store and bound to the port. The key and
// certificates it replaces are removed only once the new ones are in place.
CertificateAndConfig createCertificate(const ServiceEndpoint& endpoint, const ::windows::crypto::CertificateStore& store,
                                       const ::windows::crypto::CryptoStorageProvider& provider,
                                       const std::wstring& subject);

// Removes the certificates of older installations and their binding; the first of them, or none.
// Never throws.
std::optional<::windows::crypto::Certificate> removeLegacyCertificate(
    const ::windows::crypto::CertificateStore& store, const ServiceEndpoint& endpoint) noexcept;

// The clean-up of "uninstall": the service's key and certificates. Never throws; the binding stays.
void removeServiceCertificate() noexcept;

}  // namespace orv::vek::windows::service
