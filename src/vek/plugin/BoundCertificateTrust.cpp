#include "vek/plugin/BoundCertificateTrust.hpp"

#include "framework/logging/Log.hpp"
#include "vek/rest/TlsIdentity.hpp"
#include "windows/http/SslCredentials.hpp"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace orv::vek::plugin {

void trust_bound_certificates() noexcept
{
    namespace logging = framework::logging;
    try {
        rest::set_tls_identity_source([](const std::string& address, int port) -> std::optional<rest::TlsIdentity> {
            try {
                // Only the certificate stays; the key is wiped with the credentials.
                const ::windows::http::SslCredentials credentials =
                    ::windows::http::findSslCredentials(address.c_str(), static_cast<std::uint16_t>(port));
                return rest::TlsIdentity{credentials.certificatePem, {}};
            } catch (const std::exception& e) {
                FRAMEWORK_LOG(logging::channel_core, logging::error,
                              "No usable TLS binding for " << address << ":" << port);
                FRAMEWORK_LOG_EXCEPTION(logging::channel_core, logging::error, e);
                return std::nullopt;
            }
        });
    } catch (const std::exception& e) {
        FRAMEWORK_LOG_EXCEPTION(logging::channel_core, logging::error, e);
    }
}

}  // namespace orv::vek::plugin
