/*
 * Sends signals to a service process and judges their effect from the pending set and the log
 * text. sendTaken() shows only that a signal is no longer pending; waitUntilApplied() goes further
 * and waits for a logged answer. lastState() reads the newest status from the same log.
 */
#include "support/ControlSignalRig.hpp"

#include "support/ProcessStatus.hpp"
#include "support/WaitUntil.hpp"

#include <csignal>
#include <regex>
#include <stdexcept>
#include <utility>

namespace orv::test {
namespace {

// How the dispatcher answers a parameter change, which it does not implement.
constexpr char parameter_change_answer[] = "answered control 6 with 120";

// Counts matches that do not overlap, so "aa" occurs twice in "aaaa". `part` must not be empty, or
// the search would not advance.
std::size_t count_of(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

}  // namespace

ControlSignalRig::ControlSignalRig(pid_t pid, std::function<std::string()> log) : pid_(pid), log_(std::move(log))
{
    // kill() takes 0 and negative numbers as process groups, so a bad pid could hit the test run
    // itself.
    if (pid_ <= 0) {
        throw std::invalid_argument("no process to signal: " + std::to_string(pid_));
    }
}

void ControlSignalRig::send(int signal) const
{
    if (kill(pid_, signal) != 0) {
        throw std::runtime_error("cannot signal process " + std::to_string(pid_));
    }
}

bool ControlSignalRig::sendTaken(int signal, std::chrono::milliseconds deadline) const
{
    send(signal);
    return waitUntil([&] { return !signal_pending(pid_, signal); }, deadline);
}

// Sends SIGHUP as a marker and waits for one more answer to it in the log. Both waits share one
// deadline: if the first takes 3 of 10 seconds, 7 are left.
bool ControlSignalRig::waitUntilApplied(std::chrono::milliseconds deadline) const
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    const auto left = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    };
    const bool taken = waitUntil(
        [&] {
            // A standard signal that is already pending is not queued again, so a marker sent too
            // early could merge with an earlier SIGHUP.
            for (int signal : {SIGTERM, SIGINT, SIGUSR1, SIGUSR2, SIGHUP}) {
                if (signal_pending(pid_, signal)) {
                    return false;
                }
            }
            return true;
        },
        left());
    if (!taken) {
        return false;
    }
    // Counted before sending, so that a quick answer is not taken for an old one.
    const std::size_t answered = count_of(log_(), parameter_change_answer);
    send(SIGHUP);
    return waitUntil([&] { return count_of(log_(), parameter_change_answer) > answered; }, left());
}

std::optional<std::uint32_t> ControlSignalRig::lastState() const
{
    static const std::regex status(R"(status: [a-z ]+ \((\d+)\))");
    // The regex iterators point into this string, so it needs a name that outlives the loop. A
    // last match of "status: running (4)" gives 4; no match gives nullopt.
    const std::string log = log_();
    std::optional<std::uint32_t> last;
    for (std::sregex_iterator match(log.begin(), log.end(), status), end; match != end; ++match) {
        last = static_cast<std::uint32_t>(std::stoul((*match)[1]));
    }
    return last;
}

}  // namespace orv::test
