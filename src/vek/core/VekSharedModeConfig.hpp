#pragma once

#include <cstdint>

namespace orv::vek::agent {

// The shared-desktop ("citrix") settings: whether per-user agents run in shared mode, how often
// they register (seconds), and after how many missed registrations an agent counts as gone.
struct VekSharedModeConfig {
    bool enabled = false;
    std::uint32_t register_interval = 30;
    std::uint32_t inactive_counter = 3;
};

}  // namespace orv::vek::agent
