// Gui::showInputDialog and Gui::showPinDialog: a small fixed window with a label, an entry and
// OK and Cancel, laid out at the pixel positions the dialog has always had.
#include "framework/gui/Gui.hpp"
#include "framework/gui/Geometry.hpp"
#include "framework/gui/detail/Display.hpp"
#include "framework/gui/detail/ModalLoop.hpp"
#include "framework/gui/detail/PlainText.hpp"
#include "framework/memory/SecureWipe.hpp"

#include <gtk/gtk.h>

namespace framework::gui {

namespace {

constexpr Size window_size{275, 140};
constexpr Rect label_area{5, 7, 240, 25};
constexpr Rect entry_area{5, 37, 240, 25};
constexpr Rect ok_area{80, 67, 80, 25};
constexpr Rect cancel_area{165, 67, 80, 25};

// Tahoma where it is installed; the sizes give the cells of 14 and 17 pixels. The theme's
// minimum heights and paddings would not fit the 25-pixel rows.
constexpr const char* style = R"css(
label, button { font-family: Tahoma, sans-serif; font-size: 11.5px; }
entry { font-family: Tahoma, sans-serif; font-size: 14px; }
entry, button { min-height: 0; padding-top: 0; padding-bottom: 0; }
)css";

enum class input_kind { text, pin };

struct InputState {
    detail::ModalLoop* loop = nullptr;
    GtkWidget* entry = nullptr;
    GtkWidget* ok = nullptr;
    bool accepted = false;
    std::string text;
};

void accept(InputState& state)
{
    state.accepted = true;
    state.text.assign(gtk_entry_get_text(GTK_ENTRY(state.entry)));
    state.loop->finish(GTK_RESPONSE_OK);
}

void on_changed(GtkEditable*, gpointer data)
{
    auto& state = *static_cast<InputState*>(data);
    gtk_widget_set_sensitive(state.ok, gtk_entry_get_text_length(GTK_ENTRY(state.entry)) > 0);
}

// Enter in the entry accepts even when it is empty; OK can only be clicked when it is not.
void on_accept(GtkWidget*, gpointer data)
{
    accept(*static_cast<InputState*>(data));
}

void on_cancel(GtkWidget*, gpointer data)
{
    static_cast<InputState*>(data)->loop->finish(GTK_RESPONSE_CANCEL);
}

gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer data)
{
    if (event->keyval != GDK_KEY_Escape) {
        return FALSE;
    }
    static_cast<InputState*>(data)->loop->finish(GTK_RESPONSE_CANCEL);
    return TRUE;
}

GtkWidget* place(GtkWidget* fixed, GtkWidget* widget, const Rect& area, GtkCssProvider* css)
{
    gtk_widget_set_size_request(widget, area.width, area.height);
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    gtk_fixed_put(GTK_FIXED(fixed), widget, area.x, area.y);
    return widget;
}

GtkWidget* make_label(const std::string& message)
{
    // One line as in the 25-pixel row; a longer text ends in an ellipsis instead of widening it.
    GtkWidget* label = gtk_label_new(detail::plain_text(message).c_str());
    gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 1);
    gtk_label_set_xalign(GTK_LABEL(label), 0.0F);
    gtk_label_set_yalign(GTK_LABEL(label), 0.0F);
    return label;
}

std::pair<bool, std::string> show_input(input_kind kind, const std::string& title, const std::string& message,
                                        std::uint32_t timeout, const std::string& okText,
                                        const std::string& cancelText)
{
    if (!detail::open_display()) {
        return {false, ""};
    }
    // The state outlives the loop, which destroys the window whose handlers point at it.
    InputState state;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    detail::ModalLoop loop(window, timeout);
    state.loop = &loop;

    gtk_window_set_title(GTK_WINDOW(window), detail::plain_text(title).c_str());
    gtk_window_set_icon_name(GTK_WINDOW(window), "dialog-information");
    gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);

    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, style, -1, nullptr);
    GtkWidget* fixed = gtk_fixed_new();
    gtk_widget_set_size_request(fixed, window_size.width, window_size.height);
    gtk_container_add(GTK_CONTAINER(window), fixed);

    place(fixed, make_label(message), label_area, css);
    state.entry = place(fixed, gtk_entry_new(), entry_area, css);
    state.ok = place(fixed, gtk_button_new_with_label(detail::plain_text(okText).c_str()), ok_area, css);
    GtkWidget* cancel = place(fixed, gtk_button_new_with_label(detail::plain_text(cancelText).c_str()),
                              cancel_area, css);
    g_object_unref(css);
    if (kind == input_kind::pin) {
        gtk_entry_set_visibility(GTK_ENTRY(state.entry), FALSE);
        gtk_entry_set_input_purpose(GTK_ENTRY(state.entry), GTK_INPUT_PURPOSE_PIN);
    }
    gtk_widget_set_sensitive(state.ok, FALSE);
    gtk_widget_set_can_default(state.ok, TRUE);
    gtk_window_set_default(GTK_WINDOW(window), state.ok);

    g_signal_connect(state.entry, "changed", G_CALLBACK(on_changed), &state);
    g_signal_connect(state.entry, "activate", G_CALLBACK(on_accept), &state);
    g_signal_connect(state.ok, "clicked", G_CALLBACK(on_accept), &state);
    g_signal_connect(cancel, "clicked", G_CALLBACK(on_cancel), &state);
    g_signal_connect(window, "key-press-event", G_CALLBACK(on_key), &state);

    const Rect screen = detail::primary_screen().geometry;
    gtk_window_move(GTK_WINDOW(window), screen.x + (screen.width - window_size.width) / 2,
                    screen.y + (screen.height - window_size.height) / 2);
    gtk_widget_show_all(fixed);
    gtk_widget_grab_focus(state.entry);
    loop.run();

    // The entry's buffer zeros the memory it gives back, so this wipes the dialog's copy of the
    // text before the window goes; the state's copy is wiped once the answer is built.
    gtk_entry_buffer_delete_text(gtk_entry_get_buffer(GTK_ENTRY(state.entry)), 0, -1);
    // Copied straight into the answer's own buffer: no temporary holds the text.
    std::pair<bool, std::string> answer{false, ""};
    if (state.accepted && !loop.timedOut()) {
        answer.first = true;
        answer.second = state.text;
    }
    memory::secure_wipe(state.text);
    return answer;
}

}  // namespace

std::pair<bool, std::string> Gui::showInputDialog(const std::string& title, const std::string& message,
                                                  std::uint32_t timeout)
{
    return showInputDialog(title, message, timeout, "Ok", "Cancel");
}

std::pair<bool, std::string> Gui::showInputDialog(const std::string& title, const std::string& message,
                                                  std::uint32_t timeout, const std::string& okText,
                                                  const std::string& cancelText)
{
    return show_input(input_kind::text, title, message, timeout, okText, cancelText);
}

std::pair<bool, std::string> Gui::showPinDialog(const std::string& title, const std::string& message,
                                                std::uint32_t timeout)
{
    return showPinDialog(title, message, timeout, "Ok", "Cancel");
}

std::pair<bool, std::string> Gui::showPinDialog(const std::string& title, const std::string& message,
                                                std::uint32_t timeout, const std::string& okText,
                                                const std::string& cancelText)
{
    return show_input(input_kind::pin, title, message, timeout, okText, cancelText);
}

}  // namespace framework::gui
