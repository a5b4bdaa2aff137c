#pragma once

#include "vek/plugin/PluginIdentity.hpp"
#include "vek/plugin/agent/AgentsManager.hpp"
#include "vek/rest/VekRestListener.hpp"

#include <vector>

namespace orv::vek {
class VekRegistry;
}

namespace orv::vek::agent {

// The service's side of the agent protocol, under v2/agent: registration, the lookups of a
// shared-desktop page's own agent, and the forwarding to agents. The listener closes before
// the manager handle goes.
class AgentsPlugin : public plugin::BuiltinIdentity<plugin::identity::agent> {
public:
    AgentsPlugin(const VekRegistry& registry, AgentsManager manager);

private:
    AgentsManager manager_;
    std::vector<rest::RestListener> listeners_;
};

// How long an agent has to confirm a consent grant or a clipboard identification. A clipboard
// check starts the agent's dialog process (a GTK start): half a second, enough on an idle
// machine, was missed on a loaded one, and a present agent then counted as none.
inline constexpr std::chrono::milliseconds agent_confirmation_timeout{2000};

// What an agent answered to a confirmation request: (confirmed, error code), code 500 when
// its answer names none.
struct AgentConfirmation {
    bool confirmed = false;
    unsigned int code = 500;
};
// The evaluation of an agent's answer (status and body text); `what` names the request in the
// log ("grant the agent consent", "retrieve the agent identification").
AgentConfirmation evaluate_agent_answer(int status, const std::string& body, const char* what);

}  // namespace orv::vek::agent
