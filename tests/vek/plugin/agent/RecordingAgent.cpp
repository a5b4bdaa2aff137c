/*
 * Runs an HTTPS listener on a free loopback port and registers it with a service through a
 * VekAgent, so that a test sees what the service sends to an agent and scripts what comes back.
 * The constructor sets up the TLS identity first, then the listener, then the agent, because the
 * agent is told the port the listener got. Requests arrive on the listener's side while the test
 * reads and scripts from its own, so both meet in one shared State whose mutex guards the recorded
 * requests and the answer.
 */
#include "RecordingAgent.hpp"

#include "support/FreePort.hpp"
#include "support/ScopedEnvironment.hpp"

#include "vek/config/VekConfig.hpp"
#include "vek/core/agent/VekAgent.hpp"
#include "vek/rest/VekRestListener.hpp"
#include "vek/rest/VekRestUtils.hpp"
#include "vek/utils/VekUtils.hpp"
#include "vek/windows/service/AgentTlsIdentity.hpp"

#include <boost/algorithm/string/case_conv.hpp>
#include <cpprest/http_msg.h>

#include <thread>

namespace orv::test {

struct RecordingAgent::State {
    // The agent finds the service's certificate, binding and settings in the service's data
    // folder, at every registration.
    explicit State(const RecordingAgent::ServiceWorld& world)
        : world(world), programData("ORV_PROGRAM_DATA", world.programData.string())
    {
    }
    // Set only by the constructor that takes a ServiceProcess, and not owned: the process must
    // outlive the waits made through it.
    const ServiceProcess* service = nullptr;
    RecordingAgent::ServiceWorld world;
    // Declared before the listener and the agent, so the variable is given back after both are
    // destroyed.
    ScopedEnvironment programData;
    int port = 0;
    mutable std::mutex mutex;
    std::vector<Request> requests;
    Answer answer;
    std::unique_ptr<vek::rest::RestListener> listener;
    std::unique_ptr<vek::agent::VekAgent> agent;
};

namespace {

void record_and_answer(const std::shared_ptr<RecordingAgent::State>& state, web::http::http_request request)
{
    RecordingAgent::Request recorded;
    recorded.method = request.method();
    recorded.target = request.request_uri().to_string();
    // Lower-casing lets a test look a header up by one spelling, however the sender wrote it.
    for (const auto& [name, value] : request.headers()) {
        recorded.headers[boost::algorithm::to_lower_copy(name)] = value;
    }
    const std::vector<unsigned char> body = request.extract_vector().get();
    recorded.body.assign(body.begin(), body.end());
    RecordingAgent::Answer answer;
    {
        // One lock records the request and copies the answer, and it ends before the delay. A slow
        // answer therefore holds up neither requests() nor answerWith(), and a later answerWith()
        // does not change it.
        const std::lock_guard<std::mutex> lock(state->mutex);
        state->requests.push_back(std::move(recorded));
        answer = state->answer;
    }
    std::this_thread::sleep_for(answer.delay);
    web::http::http_response response(static_cast<web::http::status_code>(answer.status));
    response.set_body(answer.body, "application/json");
    // Set after the body, so a scripted Content-Type replaces application/json.
    for (const auto& [name, value] : answer.headers) {
        response.headers()[name] = value;
    }
    vek::rest::send_response(request, response);
}

}  // namespace

RecordingAgent::RecordingAgent(const ServiceProcess& service, vek::agent::agent_type_t type)
    : RecordingAgent(ServiceWorld{service.programData(), service.dataFolder(), service.port()}, type)
{
    state_->service = &service;
}

RecordingAgent::RecordingAgent(const ServiceWorld& service, vek::agent::agent_type_t type)
    : state_(std::make_shared<State>(service))
{
    const vek::config::VekConfig base("https://localhost", 10443, 60, "", service.dataFolder.string(), "",
                                      vek::CERT_SUBJECT, vek::CERT_NAME);
    vek::windows::service::serve_agent_identity(base, static_cast<unsigned int>(service.port));
    // A port found free can be taken before the listener binds it, so a failure tries another one.
    // Attempts run from 0 to 10: the eleventh failure is thrown on.
    for (int attempt = 0;; ++attempt) {
        try {
            state_->port = freeLoopbackPort();
            const vek::config::VekConfig config("https://localhost", state_->port, 60, "",
                                                service.dataFolder.string(), "", vek::CERT_SUBJECT, vek::CERT_NAME);
            // The handler holds State weakly because State owns the listener; a shared pointer
            // here would keep both alive for good.
            state_->listener = std::make_unique<vek::rest::RestListener>(vek::rest::make_subtree_listener(
                config, vek::rest::make_uri(config, ""), {"GET", "POST", "PUT"},
                [state = std::weak_ptr<State>(state_)](web::http::http_request request) {
                    if (const auto locked = state.lock()) {
                        record_and_answer(locked, std::move(request));
                    }
                }));
            break;
        } catch (const std::exception&) {
            if (attempt == 10) {
                throw;
            }
        }
    }
    vek::agent::VekSharedModeConfig shared;
    state_->agent = std::make_unique<vek::agent::VekAgent>(
        vek::agent::make_agent_info(type, static_cast<std::uint32_t>(state_->port)),
        static_cast<std::uint32_t>(service.port), shared,
        vek::config::VekConfig("https://localhost", state_->port, 60, "", service.dataFolder.string(), ""));
}

RecordingAgent::~RecordingAgent()
{
    // The agent goes first, while its port still answers.
    state_->agent.reset();
    state_->listener.reset();
}

int RecordingAgent::port() const
{
    return state_->port;
}

bool RecordingAgent::waitUntilRegistered(std::chrono::milliseconds timeout) const
{
    // Without a ServiceProcess there is no log to read, so this is false at once, without waiting.
    return state_->service != nullptr && state_->service->waitForLog("Registered new agent with port " + std::to_string(state_->port), timeout);
}

void RecordingAgent::answerWith(Answer answer)
{
    const std::lock_guard<std::mutex> lock(state_->mutex);
    state_->answer = std::move(answer);
}

std::vector<RecordingAgent::Request> RecordingAgent::requests() const
{
    const std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->requests;
}

}  // namespace orv::test
