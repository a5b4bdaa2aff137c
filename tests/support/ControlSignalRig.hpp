#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace orv::test {

// Drives a process that runs a service under the signal-driven dispatcher, with `log` giving the
// text of the log it writes its statuses into.
class ControlSignalRig {
public:
    // Raises std::invalid_argument for a pid that names no single process.
    ControlSignalRig(pid_t pid, std::function<std::string()> log);

    // Sends the signal and returns at once: signals sent so one after the other can both be
    // pending before the process takes either.
    void send(int signal) const;
    // Sends the signal and waits until the process has taken it, not until it has acted on it; so
    // the next one arrives while it may still be busy with this one. False at the deadline.
    bool sendTaken(int signal, std::chrono::milliseconds deadline = std::chrono::seconds(10)) const;

    // Waits until every control signal sent so far has been acted on: none is pending any more,
    // then a parameter change (SIGHUP) sent after them has been answered, which the dispatcher
    // does after the pauses and continues it took before it. False at the deadline.
    bool waitUntilApplied(std::chrono::milliseconds deadline = std::chrono::seconds(20)) const;

    // The state of the last status line in the log ("... status: paused (7)"), if any.
    std::optional<std::uint32_t> lastState() const;

private:
    pid_t pid_;
    std::function<std::string()> log_;
};

}  // namespace orv::test
