#pragma once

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

struct ChildResult {
    // The exit status, or 128 plus the signal that ended the child.
    std::uint32_t exitCode = 0;
    // What was captured, with every carriage return before a line feed dropped.
    std::string output;
};

// Starts `program` with the argument vector `arguments` (argv[0] included) through
// posix_spawn, never through a shell, and waits for it. Empty when it cannot be started.
std::optional<ChildResult> run_child(const std::string& program, const std::vector<std::string>& arguments,
                                     output_t output);

}  // namespace orv::vek::utils::detail
