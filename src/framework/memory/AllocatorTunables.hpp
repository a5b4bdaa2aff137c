#pragma once

#include <optional>
#include <string>

namespace framework::memory {

// glibc's allocator keeps a cache of freed small blocks in every thread, and makes up to eight
// arenas per core, each keeping what its threads freed. In a process with hundreds of mostly
// idle pool threads that memory grows with every thread that has served once, long after the
// blocks are free. These settings turn the per-thread cache off and allow four arenas.
inline constexpr const char* allocator_tunables[] = {"glibc.malloc.arena_max=4", "glibc.malloc.tcache_count=0"};

// The GLIBC_TUNABLES value `current` (null when unset) with those settings appended that it
// does not name yet; an arena limit is not added when `arenaMaxVariable` (MALLOC_ARENA_MAX) is
// set. Nullopt when nothing is missing. Settings the environment already has are kept.
std::optional<std::string> missing_allocator_tunables(const char* current, const char* arenaMaxVariable);

// Starts the running program again, with the same arguments, process id and name, when its
// environment lacks some of those settings (glibc reads them only at start). Must be called
// before the program starts a thread. Returns when nothing is missing, or when the program
// cannot be started again (it then runs with the allocator's defaults).
void restart_with_allocator_tunables(char** argv) noexcept;

}  // namespace framework::memory
