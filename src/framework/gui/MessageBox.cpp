// Gui::showMessageBox: a GTK message dialog with the system's captions on its buttons.
#include "framework/gui/Gui.hpp"
#include "framework/gui/MessageBoxButtons.hpp"
#include "framework/gui/MessageBoxPosition.hpp"
#include "framework/gui/detail/Display.hpp"
#include "framework/gui/detail/ModalLoop.hpp"
#include "framework/gui/detail/PlainText.hpp"

#include <gtk/gtk.h>

#include <array>

namespace framework::gui {

namespace {

// Ties an answer to its GTK button. The table of these is read both ways: caption_of goes from
// answer to button when the box is built, answer_of from GTK response to answer when it ends.
struct button_caption {
    answer_t answer;
    const char* caption;  // GTK's own caption, translated in its domain
    GtkResponseType response;
};

// The underscore marks the mnemonic letter and is part of the key that g_dgettext looks up; a
// caption absent from the catalogue is shown untranslated.
constexpr std::array<button_caption, 4> captions{{
    {answer_t::ok, "_OK", GTK_RESPONSE_OK},
    {answer_t::cancel, "_Cancel", GTK_RESPONSE_CANCEL},
    {answer_t::yes, "_Yes", GTK_RESPONSE_YES},
    {answer_t::no, "_No", GTK_RESPONSE_NO},
}};

const button_caption& caption_of(answer_t answer)
{
    for (const auto& entry : captions) {
        if (entry.answer == answer) {
            return entry;
        }
    }
    // answer_t::none has no row and would get the OK entry, so the returned reference is valid for
    // any argument.
    return captions.front();
}

answer_t answer_of(int response)
{
    for (const auto& entry : captions) {
        if (entry.response == response) {
            return entry.answer;
        }
    }
    // Closing and the time-out produce responses without a row; they end here as none, which
    // message_box_result turns into false.
    return answer_t::none;
}

GtkMessageType message_type(alert_level_t level)
{
    switch (level) {
    case alert_level_t::warning:
        return GTK_MESSAGE_WARNING;
    case alert_level_t::error:
        return GTK_MESSAGE_ERROR;
    case alert_level_t::question:
        return GTK_MESSAGE_QUESTION;
    // Information and values above 3 both leave the switch for the information icon.
    case alert_level_t::information:
        break;
    }
    return GTK_MESSAGE_INFO;
}

// Moves the box before it is shown, so it never appears elsewhere first.
void place(GtkWidget* dialog, alert_position_t position)
{
    GtkRequisition size{};
    // The box has not been shown yet and so has no allocated size; its natural size stands in for
    // it.
    gtk_widget_get_preferred_size(dialog, nullptr, &size);
    const detail::Screen screen = detail::primary_screen();
    // The point is relative to the primary screen, so the monitor's origin is added: on a monitor
    // starting at x = 1920, a point at x = 1520 moves the box to 3440.
    if (const auto point = get_message_box_position(position, screen.workArea, {size.width, size.height})) {
        gtk_window_move(GTK_WINDOW(dialog), screen.geometry.x + point->x, screen.geometry.y + point->y);
    }
}

}  // namespace

bool Gui::showMessageBox(const std::string& title, const std::string& text, buttons_t buttons,
                         alert_level_t level, alert_position_t position, std::uint32_t timeout)
{
    // Checked before the display is opened, so an invalid position raises even where no dialog
    // could be shown.
    check_alert_position(position);
    if (!detail::open_display()) {
        return false;
    }
    // The text is an argument of the format, so it is never read as a format or as markup.
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, message_type(level), GTK_BUTTONS_NONE,
                                               "%s", detail::plain_text(text).c_str());
    // Holds a reference to the dialog and destroys it on leaving the scope, also when an exception
    // passes. The time-out starts counting here.
    detail::ModalLoop loop(dialog, timeout);
    gtk_window_set_title(GTK_WINDOW(dialog), detail::plain_text(title).c_str());
    const auto shown = message_box_buttons(buttons);
    for (const answer_t answer : shown) {
        const auto& caption = caption_of(answer);
        gtk_dialog_add_button(GTK_DIALOG(dialog), g_dgettext("gtk30", caption.caption), caption.response);
    }
    // The first button shown, OK or Yes, is the one Enter triggers; the list always has at least
    // one entry.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), caption_of(shown.front()).response);
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    if (position != alert_position_t::standard) {
        place(dialog, position);
    }
    // Has to precede run: this connection is what lets a button click end the loop.
    loop.finishOnResponse();
    return message_box_result(buttons, answer_of(loop.run()));
}

}  // namespace framework::gui
