#include "framework/memory/AllocatorTunables.hpp"

#include "framework/platform/KnownFolders.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace framework::memory {

namespace {

// The name of a "name=value" setting.
std::string setting_name(const std::string& setting)
{
    return setting.substr(0, setting.find('='));
}

// Whether the colon-separated list `tunables` names `name`.
bool names(const std::string& tunables, const std::string& name)
{
    std::size_t begin = 0;
    while (begin <= tunables.size()) {
        const std::size_t end = std::min(tunables.find(':', begin), tunables.size());
        if (setting_name(tunables.substr(begin, end - begin)) == name) {
            return true;
        }
        begin = end + 1;
    }
    return false;
}

}  // namespace

std::optional<std::string> missing_allocator_tunables(const char* current, const char* arenaMaxVariable)
{
    std::string tunables = current != nullptr ? current : "";
    bool added = false;
    for (const std::string setting : allocator_tunables) {
        const std::string name = setting_name(setting);
        if (names(tunables, name) || (name == "glibc.malloc.arena_max" && arenaMaxVariable != nullptr)) {
            continue;
        }
        tunables += tunables.empty() ? "" : ":";
        tunables += setting;
        added = true;
    }
    if (!added) {
        return std::nullopt;
    }
    return tunables;
}

void restart_with_allocator_tunables(char** argv) noexcept
{
    try {
        const auto tunables = missing_allocator_tunables(std::getenv("GLIBC_TUNABLES"), std::getenv("MALLOC_ARENA_MAX"));
        if (!tunables || ::setenv("GLIBC_TUNABLES", tunables->c_str(), 1) != 0) {
            return;
        }
        // The resolved path rather than /proc/self/exe, so that the process keeps its name.
        ::execv(framework::platform::executable_path().c_str(), argv);
    } catch (...) {
    }
    // Not started again (no /proc, or no memory for the value): the defaults serve too.
}

}  // namespace framework::memory
