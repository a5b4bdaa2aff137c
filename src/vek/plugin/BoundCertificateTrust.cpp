/*
 * In run mode server, passes the configured port, narrowed to 16 bits, to the agent code that
 * trusts the certificate bound to it.
 */
#include "vek/plugin/BoundCertificateTrust.hpp"

#include "vek/config/VekConfig.hpp"
#include "vek/core/agent/BoundServiceCertificate.hpp"

#include <cstdint>

namespace orv::vek::plugin {

void trust_service_certificate_for_dialogs(const config::VekConfig& config)
{
    if (config.run_mode == config::run_mode_t::server) {
        agent::trust_bound_service_certificate(static_cast<std::uint16_t>(config.getPort()));
    }
}

}  // namespace orv::vek::plugin
