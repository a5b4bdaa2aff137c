#include "vek/utils/DesktopSession.hpp"

#include "framework/logging/Log.hpp"

#include <cstdlib>

namespace orv::vek::utils {
namespace {

bool set(const char* variable)
{
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
}

}  // namespace

bool in_desktop_session(const char* what)
{
    if (set("DISPLAY") || set("WAYLAND_DISPLAY")) {
        return true;
    }
    FRAMEWORK_LOG(framework::logging::channel_core, framework::logging::warning,
                  "No desktop session (neither DISPLAY nor WAYLAND_DISPLAY is set): " << what << " answers false");
    return false;
}

}  // namespace orv::vek::utils
