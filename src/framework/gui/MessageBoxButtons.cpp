#include "framework/gui/MessageBoxButtons.hpp"

#include <algorithm>

namespace framework::gui {

std::vector<answer_t> message_box_buttons(buttons_t buttons)
{
    switch (buttons) {
    case buttons_t::ok:
        break;
    case buttons_t::ok_cancel:
        return {answer_t::ok, answer_t::cancel};
    case buttons_t::yes_no:
        return {answer_t::yes, answer_t::no};
    case buttons_t::yes_no_cancel:
        return {answer_t::yes, answer_t::no, answer_t::cancel};
    }
    return {answer_t::ok};
}

bool message_box_result(buttons_t buttons, answer_t answer)
{
    // A value above 3 shows OK alone, so OK counts for it as for ok: the box never answers
    // false to the one affirmative button it offers.
    const auto shown = message_box_buttons(buttons);
    return (answer == answer_t::ok || answer == answer_t::yes) &&
           std::find(shown.begin(), shown.end(), answer) != shown.end();
}

}  // namespace framework::gui
