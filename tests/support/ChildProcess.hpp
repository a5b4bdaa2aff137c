#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orv::test {

// The environment of this process with some variables set (a value) or removed (nullopt).
std::vector<std::string> environment_with(const std::map<std::string, std::optional<std::string>>& changes);

// A program started from an argument vector (never through a shell), with standard input from
// /dev/null, standard output read through a pipe and the default action for SIGPIPE whatever this
// process does. Killed and reaped on destruction if it still runs, so a hung child never outlives
// its test.
class ChildProcess {
public:
    struct Options {
        std::vector<std::string> environment;  // empty: this process's environment
        bool discardStderr = false;
        // Standard error goes to the pipe of standard output (readLine reads both).
        bool stderrToOutput = false;
        // Soft and hard RLIMIT_NOFILE of the program; unset: this process's.
        std::optional<rlim_t> descriptorLimit;
    };

    explicit ChildProcess(const std::vector<std::string>& argv, const Options& options);
    explicit ChildProcess(const std::vector<std::string>& argv) : ChildProcess(argv, Options{}) {}
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }

    // The next line of standard output without its line feed; nullopt at the end of the
    // output or when none came within the time-out.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout);

    // Everything not read yet up to the end of the output, line ends included; nullopt when
    // the output did not end within the time-out.
    std::optional<std::string> readToEnd(std::chrono::milliseconds timeout);

    // The exit code (128 + the signal for a killed child); nullopt while it still runs at the
    // time-out.
    std::optional<int> wait(std::chrono::milliseconds timeout);

    void signal(int number) const;

private:
    enum class Fill { data, end, timeout };
    // Reads what is there into the buffer, waiting until the deadline for something.
    Fill fill(std::chrono::steady_clock::time_point deadline);

    pid_t pid_ = -1;
    int output_ = -1;
    std::string buffer_;
    std::optional<int> status_;
};

}  // namespace orv::test
