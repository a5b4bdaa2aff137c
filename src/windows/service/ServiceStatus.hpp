#pragma once

#include <cstdint>

namespace windows::service {

// Service states, in the values the service control manager uses.
enum service_state_t : std::uint32_t {
    service_stopped = 1,
    service_start_pending = 2,
    service_stop_pending = 3,
    service_running = 4,
    service_continue_pending = 5,
    service_pause_pending = 6,
    service_paused = 7,
};

// Control codes given to the handler.
enum service_control_t : std::uint32_t {
    control_stop = 1,
    control_pause = 2,
    control_continue = 3,
    control_interrogate = 4,
    control_shutdown = 5,
    control_param_change = 6,
};

// Answers of the handler.
constexpr std::uint32_t answer_no_error = 0;
constexpr std::uint32_t answer_call_not_implemented = 120;
// The control is valid but not in the current state (continue while running, pause while paused).
constexpr std::uint32_t answer_cannot_accept_control = 1061;

// The status record the service reports; only the current state changes.
struct ServiceStatus {
    std::uint32_t serviceType = 0x30;  // own process and share process together
    std::uint32_t currentState = 0;
    std::uint32_t controlsAccepted = 7;  // stop, pause and continue, shutdown
    std::uint32_t win32ExitCode = 0;
    std::uint32_t serviceSpecificExitCode = 0;
    std::uint32_t checkPoint = 0;
    std::uint32_t waitHint = 0;
};

// "stopped", "start pending", ...; "unknown" for a value not listed.
const char* state_name(std::uint32_t state) noexcept;

}  // namespace windows::service
