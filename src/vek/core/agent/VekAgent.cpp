/*
 * Runs one background thread that posts agent_info_ to the service, stores the challenge it gets
 * back and waits the answered number of seconds. The constructor starts that thread and the
 * destructor joins it. mutex_ guards running_, and stop clears that flag and signals wake_ to cut
 * the wait short. Errors are logged and do not end the loop.
 */
#include "vek/core/agent/VekAgent.hpp"

#include "framework/logging/Log.hpp"
#include "vek/core/agent/AgentSerializer.hpp"
#include "vek/rest/LoopbackClient.hpp"

#include <cpprest/http_msg.h>

namespace orv::vek::agent {
namespace {

namespace logging = framework::logging;
using logging::channel_core;

// The host name the service certificate names.
constexpr char service_host[] = "localhost";

}  // namespace

VekAgent::VekAgent(AgentInfo info, std::uint32_t servicePort, VekSharedModeConfig sharedMode,
                   config::VekConfig config)
    : agent_info_(std::move(info)),
      service_port_(servicePort),
      shared_mode_config_(sharedMode),
      config_(std::move(config))
{
    start();
}

VekAgent::~VekAgent()
{
    // Destroying a std::thread that is still joinable terminates the process, and loop uses the
    // members until it returns.
    stop();
}

void VekAgent::start() noexcept
{
    try {
        // Assigning to a joinable std::thread also terminates, so a second start first ends the
        // thread of the one before.
        stop();
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            running_ = true;
        }
        thread_ = std::thread([this] { loop(); });
    } catch (const std::exception& e) {
        FRAMEWORK_LOG_EXCEPTION(channel_core, logging::warning, e);
    }
}

void VekAgent::stop() noexcept
{
    try {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            // Changed under the mutex so that loop cannot miss the signal between testing the flag
            // and going to sleep.
            running_ = false;
        }
        wake_.notify_all();
        if (thread_.joinable()) {
            // A registration already under way is waited for, since the signal reaches the sleep
            // but not the call.
            thread_.join();
        }
    } catch (const std::exception& e) {
        FRAMEWORK_LOG_EXCEPTION(channel_core, logging::warning, e);
    }
}

void VekAgent::loop()
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (running_) {
        // The call runs unlocked; otherwise stop would block on the mutex until it returned.
        lock.unlock();
        const unsigned int interval = registerAgent();
        lock.lock();
        // The predicate is tested before sleeping, so a stop made during the registration ends the
        // loop without a wait.
        wake_.wait_for(lock, std::chrono::seconds(interval), [this] { return !running_; });
    }
}

unsigned int VekAgent::registerAgent() noexcept
{
    unsigned int interval = shared_mode_config_.register_interval;
    try {
        FRAMEWORK_LOG(channel_core, logging::debug, "Registering agent");
        rest::LoopbackRequest request;
        request.method = web::http::methods::POST;
        request.target = "/v2/agent/register";
        request.headers.set_content_type("application/json");
        // Built anew for each call, because setChallenge below changes the record.
        request.body = Serializer::serialize(agent_info_).serialize();
        rest::LoopbackCallOptions options;
        options.timeout = std::chrono::seconds(config_.getTimeout());
        const rest::LoopbackAnswer answer =
            rest::call_loopback(service_host, static_cast<int>(service_port_), request, options);
        web::json::value json;
        if (answer.status == web::http::status_codes::OK) {
            json = web::json::value::parse(answer.body);
        } else {
            FRAMEWORK_LOG(channel_core, logging::warning, "Failed to register agent " << answer.status);
        }
        // json stays null after any status but 200, so that case logs both warnings and keeps the
        // fallback interval.
        if (json.is_null()) {
            FRAMEWORK_LOG(channel_core, logging::warning, "Failed to register agent, no response received");
        } else if (json.at("success").as_bool()) {
            const RegistrationAnswer answer = Serializer::parseRegistrationAnswer(json.at("data"));
            agent_info_.setChallenge(answer.first);
            interval = answer.second;
        } else {
            FRAMEWORK_LOG(channel_core, logging::warning,
                          "Failed to register agent, got failed response from the server");
        }
    } catch (const std::exception& e) {
        // Malformed JSON and missing fields end up here as well as failed calls.
        FRAMEWORK_LOG_EXCEPTION(channel_core, logging::warning, e);
        interval = shared_mode_config_.register_interval;
    }
    return interval;
}

}  // namespace orv::vek::agent
