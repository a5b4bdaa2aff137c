/*
 * Maps a state number to a string literal, so the pointer stays valid for good; the initial 0 of a
 * ServiceStatus, which is no listed state, gives "unknown".
 */
#include "windows/service/ServiceStatus.hpp"

namespace windows::service {

const char* state_name(std::uint32_t state) noexcept
{
    switch (state) {
    case service_stopped:
        return "stopped";
    case service_start_pending:
        return "start pending";
    case service_stop_pending:
        return "stop pending";
    case service_running:
        return "running";
    case service_continue_pending:
        return "continue pending";
    case service_pause_pending:
        return "pause pending";
    case service_paused:
        return "paused";
    default:
        return "unknown";
    }
}

}  // namespace windows::service
