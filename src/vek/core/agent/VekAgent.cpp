#include "vek/core/agent/VekAgent.hpp"

#include "framework/logging/Log.hpp"
#include "vek/core/agent/AgentSerializer.hpp"
#include "vek/core/agent/ServiceCertificatePin.hpp"
#include "vek/rest/PinnedCertificate.hpp"

#include <cpprest/http_client.h>

namespace orv::vek::agent {
namespace {

namespace logging = framework::logging;
using logging::channel_core;

// The service's own address, reached on 127.0.0.1 whatever the host name resolves to.
web::http::client::http_client service_client(std::uint32_t servicePort, int timeoutSeconds)
{
    web::http::client::http_client_config config;
    config.set_timeout(std::chrono::seconds(timeoutSeconds));
    rest::pin_certificate(config, service_certificate_fingerprint(static_cast<std::uint16_t>(servicePort)));
    return web::http::client::http_client(web::uri("https://127.0.0.1:" + std::to_string(servicePort) + "/"),
                                          config);
}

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
    stop();
}

void VekAgent::start() noexcept
{
    try {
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
            running_ = false;
        }
        wake_.notify_all();
        if (thread_.joinable()) {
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
        lock.unlock();
        const unsigned int interval = registerAgent();
        lock.lock();
        wake_.wait_for(lock, std::chrono::seconds(interval), [this] { return !running_; });
    }
}

unsigned int VekAgent::registerAgent() noexcept
{
    unsigned int interval = shared_mode_config_.register_interval;
    try {
        FRAMEWORK_LOG(channel_core, logging::debug, "Registering agent");
        web::http::client::http_client client = service_client(service_port_, config_.getTimeout());
        web::http::http_request request(web::http::methods::POST);
        request.set_request_uri(web::uri("v2/agent/register"));
        request.set_body(Serializer::serialize(agent_info_));
        const web::http::http_response response = client.request(request).get();
        web::json::value json;
        if (response.status_code() == web::http::status_codes::OK) {
            json = response.extract_json(true).get();
        } else {
            FRAMEWORK_LOG(channel_core, logging::warning, "Failed to register agent " << response.status_code());
        }
        if (json.is_null()) {
            FRAMEWORK_LOG(channel_core, logging::warning, "Failed to register agent, no response received");
        } else if (json.at("success").as_bool()) {
            const RegistrationAnswer answer = Serializer::parseRegistrationAnswer(json.at("data"));
            agent_info_.setChallenge(answer.first);
            interval = answer.second;
        } else {
            FRAMEWORK_LOG(channel_core, logging::warning, "Failed to register agent, got failed response from the server");
        }
    } catch (const std::exception& e) {
        FRAMEWORK_LOG_EXCEPTION(channel_core, logging::warning, e);
        interval = shared_mode_config_.register_interval;
    }
    return interval;
}

}  // namespace orv::vek::agent
