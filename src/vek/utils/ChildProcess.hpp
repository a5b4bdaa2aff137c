#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orv::vek::utils::detail {

// Where a child's standard output and standard error go. Standard input is always /dev/null,
// so a child never waits for input that cannot come.
enum class output_t {
    inherit,            // both stay the caller's
    standard_output,    // standard output is captured; standard error stays the caller's
    combined,           // both are captured through one pipe, in the order written
};

// What is kept of a child's captured output, in bytes as written. A dialog answers with a line
// or a path, and a page's command with what one JSON answer carries, so this leaves room for
// any real answer while a command printing without end cannot grow the service. Past it the
// child is stopped rather than drained: nothing would read the rest, and draining would keep a
// command that never ends (and the request waiting on it) running for good.
constexpr std::size_t output_limit = 1024 * 1024;

struct ChildResult {
    // The exit status, or 128 plus the signal that ended the child (137 for one stopped at the
    // output limit).
    std::uint32_t exitCode = 0;
    // What was captured, at most output_limit bytes, with every carriage return before a line
    // feed dropped.
    std::string output;
};

// Starts `program` with the argument vector `arguments` (argv[0] included) through
// posix_spawn, never through a shell, and waits for it. Empty when it cannot be started. The
// child is killed and reaped on every way out, an exception included.
std::optional<ChildResult> run_child(const std::string& program, const std::vector<std::string>& arguments,
                                     output_t output);

// The same for a child that must end within `limit`: one still running then is stopped (its
// process group killed) and answers 137. What it captured is wiped once copied, as it may be a
// secret typed by the user.
std::optional<ChildResult> run_child(const std::string& program, const std::vector<std::string>& arguments,
                                     output_t output, std::chrono::milliseconds limit);

}  // namespace orv::vek::utils::detail
