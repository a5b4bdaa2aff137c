/*
 * Answers questions about processes from the text files under /proc, read afresh on each call,
 * with no state kept between calls. The queries about one pid share a helper that yields nothing
 * when the status file or the field is absent.
 */
#include "support/ProcessStatus.hpp"

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace orv::test {
namespace {

std::string proc(pid_t pid)
{
    return "/proc/" + std::to_string(pid);
}

// The text after `name` on its line of /proc/<pid>/status.
std::optional<std::string> status_field(pid_t pid, const std::string& name)
{
    std::ifstream status(proc(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(name, 0) == 0) {
            return line.substr(name.size());
        }
    }
    return std::nullopt;
}

}  // namespace

std::vector<pid_t> children_of_this_process()
{
    std::vector<pid_t> children;
    // Linux lists children under the thread that created them, so the lists of all threads are
    // joined.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream list(task.path() / "children");
        for (pid_t child = 0; list >> child;) {
            children.push_back(child);
        }
    }
    return children;
}

bool has_ended(pid_t pid)
{
    const auto state = status_field(pid, "State:");
    if (!state) {
        return true;
    }
    const auto letter = state->find_first_not_of(" \t");
    return letter == std::string::npos || (*state)[letter] == 'Z' || (*state)[letter] == 'X';
}

long resident_kib(pid_t pid)
{
    const auto resident = status_field(pid, "VmRSS:");
    // The value looks like "  1234 kB": stol skips the leading blanks and stops at the unit.
    return resident ? std::stol(*resident) : -1;
}

bool signal_pending(pid_t pid, int signal)
{
    const auto pending = status_field(pid, "ShdPnd:");
    // The mask is hexadecimal with signal n at bit n - 1: for SIGTERM (15), 4000 shifted right by
    // 14 leaves 1.
    return pending && ((std::stoull(*pending, nullptr, 16) >> (signal - 1)) & 1U) != 0;
}

}  // namespace orv::test
