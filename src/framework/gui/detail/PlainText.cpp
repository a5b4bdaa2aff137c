/*
 * Repairs text through GLib, which returns a newly allocated buffer that is freed once the string
 * is copied.
 */
#include "framework/gui/detail/PlainText.hpp"

#include <glib.h>

#include <cstring>
#include <memory>

namespace framework::gui::detail {

std::string plain_text(const std::string& text)
{
    const char* start = text.c_str();
    const std::unique_ptr<gchar, decltype(&g_free)> valid(g_utf8_make_valid(start, std::strlen(start)), g_free);
    return valid.get();
}

}  // namespace framework::gui::detail
