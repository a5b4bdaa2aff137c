// The per-user agents of VekWindowsService.
#include "vek/windows/service/VekWindowsService.hpp"

#include "framework/logging/Log.hpp"
#include "vek/VekException.hpp"
#include "vek/core/VekRegistry.hpp"
#include "vek/core/agent/VekAgent.hpp"
#include "vek/server/VekServer.hpp"
#include "vek/windows/service/AgentLogFile.hpp"
#include "vek/windows/service/AgentTlsIdentity.hpp"
#include "vek/windows/service/VekServiceDefaults.hpp"
#include "windows/service/ControlSignals.hpp"
#include "windows/service/WindowsServiceException.hpp"

#include <memory>
#include <system_error>
#include <thread>

namespace orv::vek::windows::service {
namespace {

namespace logging = framework::logging;
using ::windows::service::WindowsServiceException;

// The exit code of an agent started in the wrong shared mode.
constexpr int shared_mode_mismatch = 901;

}  // namespace

void VekWindowsService::startCitrixClient(unsigned int port)
{
    runAgent(port, config::run_mode_t::client);
}

void VekWindowsService::startServiceClient(unsigned int port)
{
    runAgent(port, config::run_mode_t::service);
}

// Blocks in the server's start until the server ends, while a second thread turns a signal into a
// stop. Both public starters differ only in the mode they pass.
void VekWindowsService::runAgent(unsigned int port, config::run_mode_t mode)
{
    // Before any thread starts: every thread of the agent leaves SIGTERM and SIGINT to it.
    ::windows::service::ControlSignals signals(SERVICE_NAME + " agent");
    const bool citrix = mode == config::run_mode_t::client;
    // The port given here is the agent's own; registry.getPort() below is the service's, with
    // which the agent registers.
    const VekRegistry registry(createConfig(static_cast<int>(port), DEFAULT_BASE_ADDRESS, "", mode, DEFAULT_TIMEOUT));
    setup_agent_logger(getTempFolderPath(), port, registry.getLogLevel());

    const agent::VekSharedModeConfig stored = registry.getSharedModeConfig();
    // Each kind of agent runs in just one setting: with shared mode on, the service agent compares
    // true with false and ends with 901, while the shared one goes on.
    if (stored.enabled != citrix) {
        FRAMEWORK_THROW(WindowsServiceException(citrix ? "Shared mode disabled, shared client not started"
                                                       : "Shared mode enabled, service client not started",
                                                std::error_code(shared_mode_mismatch, std::generic_category())));
    }
    const agent::VekSharedModeConfig sharedMode = citrix ? stored : agent::VekSharedModeConfig{};
    serve_agent_identity(registry.getConfig(), registry.getPort());

    // A second configuration, because the first had to use DEFAULT_TIMEOUT before the registry
    // could supply the time-out from the settings.
    auto server = std::make_unique<server::VekServer>(createConfig(
        static_cast<int>(port), DEFAULT_BASE_ADDRESS, "", mode, static_cast<int>(registry.getTimeout())));
    // Stays valid after the move below, which hands over ownership but leaves the server where it
    // is.
    server::VekServer* running = server.get();
    {
        const std::lock_guard<std::mutex> lock(*serverMutex_);
        server_ = std::move(server);
    }
    // The wait ends for a signal or through endWaits below; only a counted stop reaches the
    // server.
    std::thread stopper([&signals, running] {
        if (signals.wait({}).stops > 0) {
            running->stop();
        }
    });
    // Declared outside the callback so that the agent lives on after it returns, for as long as
    // the server runs.
    std::unique_ptr<agent::VekAgent> agent;
    // Registration starts once the agent's listeners are open: the service looks at its port at
    // the first contact.
    const bool served = running->start([&] {
        agent = std::make_unique<agent::VekAgent>(
            agent::make_agent_info(citrix ? agent::agent_type_t::citrix : agent::agent_type_t::service, port),
            registry.getPort(), sharedMode, registry.getConfig());
    });
    // The agent goes first, while its server object still exists.
    agent.reset();
    // Releases the stopper when the server ended without a signal; otherwise the join would wait
    // for one.
    signals.endWaits();
    stopper.join();
    // Raised only after the join, since destroying a thread that is still joinable terminates the
    // process.
    if (!served) {
        FRAMEWORK_THROW(VekException("The agent's server could not be started."));
    }
}

}  // namespace orv::vek::windows::service
