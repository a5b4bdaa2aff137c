#include "vek/windows/service/BoundTlsIdentity.hpp"

#include "framework/logging/Log.hpp"
#include "vek/rest/TlsIdentity.hpp"
#include "windows/http/SslCredentials.hpp"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <utility>

namespace orv::vek::windows::service {

void serve_bound_certificates()
{
    namespace logging = framework::logging;
    rest::set_tls_identity_source([](const std::string& address, int port) -> std::optional<rest::TlsIdentity> {
        try {
            ::windows::http::SslCredentials credentials =
                ::windows::http::findSslCredentials(address.c_str(), static_cast<std::uint16_t>(port));
            return rest::TlsIdentity{std::move(credentials.certificatePem), std::move(credentials.privateKeyPem)};
        } catch (const std::exception& e) {
            FRAMEWORK_LOG(logging::channel_core, logging::error,
                          "No usable TLS binding for " << address << ":" << port);
            FRAMEWORK_LOG_EXCEPTION(logging::channel_core, logging::error, e);
            return std::nullopt;
        }
    });
}

}  // namespace orv::vek::windows::service
