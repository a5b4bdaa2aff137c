#pragma once

#include "vek/config/VekConfig.hpp"

namespace orv::vek::windows::service {

// Makes the agent's listeners present the service certificate with its key when this user can
// read them (an agent of the service's own user, on its data folder); otherwise a certificate
// of the agent's own, made now for the loopback names with a new key that stays in memory. The
// service pins whichever the agent's port presents at its first handshake, after checking that
// the port is the registering user's. For the service's own port it gives the certificate bound
// there (without a key): the one the agent's calls to the service trust.
void serve_agent_identity(const config::VekConfig& config, unsigned int servicePort);

}  // namespace orv::vek::windows::service
