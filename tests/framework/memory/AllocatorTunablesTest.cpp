#include "framework/memory/AllocatorTunables.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using framework::memory::missing_allocator_tunables;

struct TunablesCase {
    const char* current;
    const char* arenaMaxVariable;
    std::optional<std::string> expected;
};

TEST(AllocatorTunables, AddsOnlyWhatTheEnvironmentLacks)
{
    const TunablesCase cases[] = {
        {nullptr, nullptr, "glibc.malloc.arena_max=4:glibc.malloc.tcache_count=0"},
        {"", nullptr, "glibc.malloc.arena_max=4:glibc.malloc.tcache_count=0"},
        // Other settings stay, first.
        {"glibc.pthread.rseq=0", nullptr, "glibc.pthread.rseq=0:glibc.malloc.arena_max=4:glibc.malloc.tcache_count=0"},
        // A value the user chose wins, whatever it is.
        {"glibc.malloc.tcache_count=7", nullptr, "glibc.malloc.tcache_count=7:glibc.malloc.arena_max=4"},
        {"glibc.malloc.arena_max=8", nullptr, "glibc.malloc.arena_max=8:glibc.malloc.tcache_count=0"},
        {"glibc.malloc.arena_max=8:glibc.malloc.tcache_count=3", nullptr, std::nullopt},
        // So does the older variable for the arena limit.
        {nullptr, "4", "glibc.malloc.tcache_count=0"},
        {"glibc.malloc.tcache_count=0", "4", std::nullopt},
        // A name that only begins like one of ours is another setting.
        {"glibc.malloc.arena_maxx=1", nullptr, "glibc.malloc.arena_maxx=1:glibc.malloc.arena_max=4:glibc.malloc.tcache_count=0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.current != nullptr ? c.current : "(unset)");
        EXPECT_EQ(missing_allocator_tunables(c.current, c.arenaMaxVariable), c.expected);
    }
}

}  // namespace
