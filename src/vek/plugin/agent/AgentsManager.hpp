#pragma once

#include "vek/core/agent/AgentInfo.hpp"
#include "vek/core/agent/AgentSerializer.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orv::vek {
class VekRegistry;
}

namespace orv::vek::agent {

// The service's table of registered per-user agents. A registration is accepted only from the
// user who owns the socket listening on 127.0.0.1 at the claimed port; the certificate that
// port presents at the service's first handshake with it is pinned in the binding table, and
// the pin goes with the agent (wrong challenge, cleanup, port change, the manager's end, and a
// first contact that is not followed by a stored registration within the inactivity limit).
// Copies share one table.
class AgentsManager {
public:
    struct Options {
        // Pause of the cleanup worker between passes; stop wakes it.
        std::chrono::milliseconds cleanupPause{std::chrono::seconds(30)};
        // Bound of the first TLS handshake with an agent's port.
        std::chrono::milliseconds handshakeTimeout{std::chrono::seconds(2)};
    };

    // Interval answered to a first accepted registration.
    static constexpr unsigned int first_contact_interval = 5;

    explicit AgentsManager(const VekRegistry& registry);
    AgentsManager(const VekRegistry& registry, Options options);

    // (next challenge, seconds until the next registration); an empty challenge with 0 means
    // refused.
    RegistrationAnswer registerAgent(const AgentInfo& incoming) const;
    // Copies of the stored agents of the type, in the order they were stored.
    std::vector<AgentInfo> getAgents(agent_type_t type) const;

    struct impl;

private:
    std::shared_ptr<impl> impl_;
};

// Pins the SHA-256 of `presentedDer` for 127.0.0.1 and the agent's port; false (logged) when
// there is nothing to pin or the table cannot be written.
bool add_http_configuration(const AgentInfo& agent, const std::optional<std::string>& presentedDer);
// Removes the port's line; never raises.
bool remove_http_configuration(const AgentInfo& agent);

// The fingerprint pinned for the agent port, if any.
std::optional<std::vector<std::uint8_t>> pinned_agent_certificate(std::uint32_t port);

}  // namespace orv::vek::agent
