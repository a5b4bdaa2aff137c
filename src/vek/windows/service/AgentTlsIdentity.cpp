#include "vek/windows/service/AgentTlsIdentity.hpp"

#include "framework/logging/Log.hpp"
#include "openssl-wrapper/SslHandles.hpp"
#include "vek/core/agent/BoundServiceCertificate.hpp"
#include "vek/rest/TlsIdentity.hpp"
#include "windows/crypto/CertificateUtils.hpp"
#include "windows/crypto/CryptoKey.hpp"

#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <stdexcept>
#include <utility>

namespace orv::vek::windows::service {
namespace {

namespace logging = framework::logging;
namespace crypto = ::windows::crypto;

// Size of the key of an agent's own certificate.
constexpr unsigned int agent_key_bits = 2048;
const std::wstring agent_certificate_subject = L"O=Orvanta, OU=Agent, CN=localhost";

std::optional<rest::TlsIdentity> service_identity(const config::VekConfig& config)
{
    try {
        const crypto::CryptoStorageProvider provider;
        const crypto::CertificateStore store(L"Root");
        const std::optional<crypto::Certificate> certificate = crypto::CertificateUtils::findCertificate(
            provider, store, config.getCertSubject(), config.getCertName());
        if (!certificate) {
            return std::nullopt;
        }
        const std::optional<crypto::CryptoKey> key = provider.findKey(*certificate);
        if (!key) {
            return std::nullopt;
        }
        return rest::TlsIdentity{certificate->toPem(), openssl::SecretText(key->privateKeyPem())};
    } catch (const std::exception& e) {
        FRAMEWORK_LOG(logging::channel_core, logging::info,
                      "The service certificate is not readable here (" << e.what() << ")");
        return std::nullopt;
    }
}

rest::TlsIdentity own_identity()
{
    EVP_PKEY* generated = EVP_RSA_gen(agent_key_bits);
    if (generated == nullptr) {
        throw std::runtime_error("no key for the agent's certificate");
    }
    const crypto::CryptoKey key(generated, {});
    const crypto::Certificate certificate = key.createSelfSignedCertificate(agent_certificate_subject.c_str());
    return rest::TlsIdentity{certificate.toPem(), openssl::SecretText(key.privateKeyPem())};
}

}  // namespace

void serve_agent_identity(const config::VekConfig& config, unsigned int servicePort)
{
    std::optional<rest::TlsIdentity> identity = service_identity(config);
    if (!identity) {
        FRAMEWORK_LOG(logging::channel_core, logging::info, "The agent presents a certificate of its own");
        identity = own_identity();
    }
    rest::set_tls_identity_source(
        [identity = std::move(*identity), servicePort](const std::string& address,
                                                       int port) -> std::optional<rest::TlsIdentity> {
            if (address != "127.0.0.1") {
                return std::nullopt;
            }
            if (port == static_cast<int>(servicePort)) {
                // Read at each call: a restarted service may have renewed its certificate.
                try {
                    return rest::TlsIdentity{agent::bound_service_certificate_pem(static_cast<std::uint16_t>(port)),
                                             openssl::SecretText()};
                } catch (const std::exception& e) {
                    FRAMEWORK_LOG(logging::channel_core, logging::warning, e.what());
                    return std::nullopt;
                }
            }
            return identity;
        });
}

}  // namespace orv::vek::windows::service
