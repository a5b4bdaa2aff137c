#pragma once

#include "framework/gui/Geometry.hpp"

namespace framework::gui::detail {

// Initialises GTK on the session's display, once per process; false (logged) without a display.
bool open_display();

struct Screen {
    Rect geometry;  // the primary monitor in screen coordinates
    Size workArea;  // the part of it that panels leave free
};

// The primary monitor (the first one when none is marked primary). Needs an open display.
Screen primary_screen();

}  // namespace framework::gui::detail
