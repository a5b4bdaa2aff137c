#pragma once

#include <sys/types.h>

#include <vector>

namespace orv::test {

// What /proc tells about processes.

// The children of this process, running or ended but not yet reaped (zombies).
std::vector<pid_t> children_of_this_process();

// Whether `pid` is gone or only a zombie left for its parent to reap.
bool has_ended(pid_t pid);

// The resident memory of `pid` in KiB (VmRSS); -1 when it does not run.
long resident_kib(pid_t pid);

// Whether `signal` has been sent to the process `pid` and none of its threads has taken it yet.
bool signal_pending(pid_t pid, int signal);

}  // namespace orv::test
