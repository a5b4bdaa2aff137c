#pragma once

#include "framework/gui/GuiTypes.hpp"

#include <vector>

namespace framework::gui {

// What ended a message box: one of its buttons, or none (closed, Escape or time-out).
enum class answer_t { none, ok, cancel, yes, no };

// The buttons shown for a buttons value, from left to right; a value above 3 shows OK only.
std::vector<answer_t> message_box_buttons(buttons_t buttons);

// The message box's result: true for OK or Yes among the buttons shown, false for anything else.
bool message_box_result(buttons_t buttons, answer_t answer);

}  // namespace framework::gui
