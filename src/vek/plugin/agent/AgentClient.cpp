/*
 * Builds the HTTPS client that talks to an agent on the loopback address; the certificate pinned
 * for the port is looked up first, and without one the call raises instead of returning a client.
 */
#include "vek/plugin/agent/AgentClient.hpp"

#include "framework/logging/Log.hpp"
#include "vek/VekException.hpp"
#include "vek/plugin/agent/AgentsManager.hpp"
#include "vek/rest/PinnedCertificate.hpp"

namespace orv::vek::agent {

web::http::client::http_client make_agent_client(std::uint32_t port, std::chrono::microseconds timeout)
{
    std::optional<std::vector<std::uint8_t>> pinned = pinned_agent_certificate(port);
    if (!pinned) {
        FRAMEWORK_LOG(framework::logging::channel_core, framework::logging::error,
                      "No certificate is pinned for the agent port " << port);
        FRAMEWORK_THROW(VekUnknownAgentException());
    }
    web::http::client::http_client_config config;
    config.set_timeout(timeout);
    // The pin has to be in the config before the client is constructed from it on the next line.
    rest::pin_certificate(config, std::move(*pinned));
    return web::http::client::http_client(web::uri("https://127.0.0.1:" + std::to_string(port)), config);
}

std::string agent_base_address(const config::VekConfig& config, std::uint32_t port)
{
    return config.getHost() + ":" + std::to_string(port) + "/";
}

}  // namespace orv::vek::agent
