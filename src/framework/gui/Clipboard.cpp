// Gui::loadFromClipboard and Gui::clearClipboard: the X11 CLIPBOARD selection through GTK.
#include "framework/gui/Gui.hpp"
#include "framework/gui/detail/Display.hpp"
#include "framework/logging/Log.hpp"

#include <gtk/gtk.h>

#include <exception>
#include <memory>

namespace framework::gui {

std::string Gui::loadFromClipboard()
{
    try {
        if (!detail::open_display()) {
            return "";
        }
        // Any text form the owner offers arrives as UTF-8; an image or no owner gives nothing.
        const std::unique_ptr<gchar, decltype(&g_free)> text(
            gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD)), g_free);
        return text ? text.get() : "";
    } catch (const std::exception& e) {
        FRAMEWORK_LOG_EXCEPTION(logging::channel_framework, logging::error, e);
        return "";
    }
}

bool Gui::clearClipboard()
{
    if (!detail::open_display()) {
        return false;
    }
    // Another process's selection cannot be emptied; taking it over with no text can. It stays
    // empty after this process ends, when the selection has no owner at all.
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "", 0);
    gdk_display_flush(gdk_display_get_default());
    return true;
}

}  // namespace framework::gui
