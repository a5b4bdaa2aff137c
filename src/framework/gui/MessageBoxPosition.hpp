#pragma once

#include "framework/gui/Geometry.hpp"
#include "framework/gui/GuiTypes.hpp"

#include <optional>

namespace framework::gui {

// Tag of the rejected value.
struct alert_position_tag {};

// Raises framework::InvalidArgumentException "Invalid alert position" for a value above 9.
void check_alert_position(alert_position_t position);

// Where the message box goes, measured from the primary screen's origin (not from the work
// area's corner), given the size of the screen's work area and of the box; nullopt for
// standard, which leaves the placement to the system. Halves are truncated toward zero.
std::optional<Point> get_message_box_position(alert_position_t position, const Size& workArea, const Size& box);

}  // namespace framework::gui
