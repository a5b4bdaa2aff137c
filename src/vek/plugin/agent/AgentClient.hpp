#pragma once

#include "vek/config/VekConfig.hpp"

#include <cpprest/http_client.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace orv::vek::agent {

// A client of the agent on the port: 127.0.0.1 at that port, accepting only the certificate
// pinned for the port at the agent's registration. No pin (the agent is gone, or never
// registered) raises VekUnknownAgentException: whatever took the port gets nothing.
web::http::client::http_client make_agent_client(std::uint32_t port, std::chrono::microseconds timeout);

// The agent's base address as the agent itself names it: the configured host and the port,
// then "/".
std::string agent_base_address(const config::VekConfig& config, std::uint32_t port);

}  // namespace orv::vek::agent
