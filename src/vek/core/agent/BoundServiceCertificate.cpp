/*
 * Finds the certificate that Windows has bound to the service's port and offers it to the REST
 * client as the identity to trust. The lookup goes from the SSL binding table to a certificate
 * hash, and from there to the "Root" store. The registered source repeats this lookup whenever it
 * is asked, so a changed binding is picked up without registering again.
 */
#include "vek/core/agent/BoundServiceCertificate.hpp"

#include "framework/logging/Log.hpp"
#include "vek/rest/TlsIdentity.hpp"

#include "windows/crypto/CertificateStore.hpp"
#include "windows/http/SslBindingTable.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace orv::vek::agent {

std::string bound_service_certificate_pem(std::uint16_t servicePort)
{
    const std::vector<::windows::http::SslBinding> bindings = ::windows::http::SslBindingTable::read();
    for (const std::string& key :
         {::windows::http::ip_port_key("127.0.0.1", servicePort), ::windows::http::ip_port_key(nullptr, servicePort)}) {
        const auto binding = std::find_if(bindings.begin(), bindings.end(), [&key](const auto& entry) {
            return entry.ipPort == key && entry.storeName == "Root";
        });
        if (binding == bindings.end()) {
            continue;
        }
        const ::windows::crypto::CertificateStore store(L"Root");
        const auto certificate = store.findCertificateByHash(binding->hash);
        // A binding can name a hash that the store does not hold; the loop then goes on to the
        // next key, and the exception follows only when both fail.
        if (certificate) {
            return certificate->toPem();
        }
    }
    throw std::runtime_error("no service certificate is bound to port " + std::to_string(servicePort));
}

void trust_bound_service_certificate(std::uint16_t servicePort)
{
    // The port is captured by value because the source is called after this function has returned.
    rest::set_tls_identity_source([servicePort](const std::string& address, int port) -> std::optional<rest::TlsIdentity> {
        if (address != "127.0.0.1" || port != servicePort) {
            return std::nullopt;
        }
        try {
            return rest::TlsIdentity{bound_service_certificate_pem(servicePort), openssl::SecretText()};
        } catch (const std::exception& e) {
            // A failed lookup becomes a warning and no identity, so the exception does not reach
            // the client asking for it.
            FRAMEWORK_LOG(framework::logging::channel_core, framework::logging::warning, e.what());
            return std::nullopt;
        }
    });
}

}  // namespace orv::vek::agent
