#pragma once

#include "vek/config/VekConfig.hpp"
#include "vek/rest/VekRestUtils.hpp"

#include <exception>
#include <functional>

namespace orv::test {

// A configuration of a process in the run mode, with the service certificate's usual names.
inline vek::config::VekConfig config_in_run_mode(vek::config::run_mode_t mode)
{
    vek::config::VekConfig config("https://localhost", 10443, 60, "0a1b", "/var/lib/MRD/Orvanta",
                                  "/opt/smartcard_list.txt", L"CN=orvanta", L"Orvanta Key");
    config.run_mode = mode;
    return config;
}

// The code the listener answers for what the action raises; 0 when it raises nothing.
inline int listener_code_of(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::exception& e) {
        return static_cast<int>(vek::rest::error_code_for(e));
    }
    return 0;
}

}  // namespace orv::test
