#include "framework/gui/detail/Display.hpp"

#include "framework/logging/Log.hpp"

#include <gtk/gtk.h>

#include <clocale>
#include <cstdlib>

namespace framework::gui::detail {

namespace {

bool initialise()
{
    // Windows are placed with gtk_window_move, which only X11 honours; Wayland sessions serve
    // X11 clients through XWayland, and fall back to Wayland itself when there is none.
    gdk_set_allowed_backends("x11,*");
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = std::getenv("DISPLAY");
        FRAMEWORK_LOG(logging::channel_framework, logging::error,
                      "Cannot open the display \"" << (display ? display : "") << "\" for a dialog");
        return false;
    }
    // GTK takes the user's locale for its captions; numbers that the process reads and writes
    // (JSON) stay in the C form.
    std::setlocale(LC_NUMERIC, "C");
    return true;
}

}  // namespace

bool open_display()
{
    static const bool opened = initialise();
    return opened;
}

Screen primary_screen()
{
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (monitor == nullptr) {
        monitor = gdk_display_get_monitor(display, 0);
    }
    GdkRectangle geometry{};
    GdkRectangle workArea{};
    if (monitor != nullptr) {
        gdk_monitor_get_geometry(monitor, &geometry);
        gdk_monitor_get_workarea(monitor, &workArea);
    }
    return {{geometry.x, geometry.y, geometry.width, geometry.height}, {workArea.width, workArea.height}};
}

}  // namespace framework::gui::detail
