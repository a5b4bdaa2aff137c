#pragma once

#include "vek/utils/ChildProcess.hpp"

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orv::vek::utils::detail {

// One started child that is never left behind: unless it has been waited for, leaving the scope
// (a cut output, an exception while capturing) kills its process group and reaps it. The child
// leads a process group of its own, so that the kill also reaches the pipelines and background
// programs a shell line starts; after a normal end those are left running, as the command meant.
class ChildGuard {
public:
    // Starts `program` with the argument vector `arguments` (argv[0] included) through
    // posix_spawn, never through a shell. Standard input is /dev/null; see output_t for the rest.
    ChildGuard(const std::string& program, const std::vector<std::string>& arguments, output_t output);
    ~ChildGuard();

    ChildGuard(const ChildGuard&) = delete;
    ChildGuard& operator=(const ChildGuard&) = delete;

    // False when the program could not be started (logged).
    bool started() const noexcept { return pid_ > 0; }
    pid_t pid() const noexcept { return pid_; }
    // The read end of the output pipe; -1 when nothing is captured.
    int output() const noexcept { return reader_; }

    // Kills the child's process group now; the child is still reaped by wait or the destructor.
    void kill() noexcept;

    // Waits for the child and reaps it: its exit status, or 128 plus the signal that ended it;
    // empty when waiting fails (logged).
    std::optional<std::uint32_t> wait();

private:
    void closeOutput() noexcept;

    pid_t pid_ = -1;
    int reader_ = -1;
};

}  // namespace orv::vek::utils::detail
