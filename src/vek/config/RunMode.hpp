#pragma once

#include <string>

namespace orv::vek::config {

// What the process is: the service itself or one of the per-user agents.
enum class run_mode_t : int {
    server = 0,   // the service
    client = 1,   // a per-user agent on a shared (terminal-server) desktop
    service = 2,  // a per-user agent in normal mode
};

namespace detail {

// "server", "client", "service"; another value raises framework::InvalidArgumentException
// "Invalid run mode".
std::string to_string(run_mode_t mode);
// The inverse; the word must match exactly, letter case included.
run_mode_t from_string(const std::string& text);

}  // namespace detail

}  // namespace orv::vek::config
