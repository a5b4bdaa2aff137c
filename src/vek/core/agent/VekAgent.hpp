#pragma once

#include "vek/config/VekConfig.hpp"
#include "vek/core/VekSharedModeConfig.hpp"
#include "vek/core/agent/AgentInfo.hpp"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace orv::vek::agent {

// A per-user agent's registration with the service: on a thread of its own it posts its record
// to v2/agent/register, sleeps the interval the service answers (the fallback
// register_interval when it answers nothing usable) and registers again, sending the challenge
// of the last answer. stop wakes the sleep, so the agent ends at once.
class VekAgent {
public:
    // Starts the registration thread.
    VekAgent(AgentInfo info, std::uint32_t servicePort, VekSharedModeConfig sharedMode, config::VekConfig config);
    ~VekAgent();
    VekAgent(const VekAgent&) = delete;
    VekAgent& operator=(const VekAgent&) = delete;

    void start() noexcept;
    void stop() noexcept;
    // One registration; the seconds until the next one. Never throws.
    unsigned int registerAgent() noexcept;

private:
    void loop();

    AgentInfo agent_info_;
    const std::uint32_t service_port_;
    const VekSharedModeConfig shared_mode_config_;
    const config::VekConfig config_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool running_ = false;
    std::thread thread_;
};

}  // namespace orv::vek::agent
