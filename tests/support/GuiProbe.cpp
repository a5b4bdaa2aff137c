// orv-gui-probe: shows one dialog of framework::gui::Gui from its arguments and prints the answer,
// so that the dialog tests drive real GTK windows in a process of their own.
//
//   message TITLE TEXT BUTTONS LEVEL POSITION TIMEOUT   (enumerations as numbers)
//   input|pin TITLE MESSAGE TIMEOUT [OK CANCEL]
//   folder TITLE START TIMEOUT
//   open TITLE START TIMEOUT [EXTENSION...]
//   save TITLE NAME START TIMEOUT
//   clipboard-read | clipboard-clear
//   clipboard-own-text TEXT | clipboard-own-image    (own the CLIPBOARD until killed)
//   screenshot FILE                                  (the whole screen as PNG)
//
// Output lines: "result [flag=0|1] [text=HEX] ms=RUNTIME" or "error HEX" at the end; "ready" once a
// clipboard is owned. SIGUSR1 prints the visible windows and their widgets, ending with "end":
//   window XID X Y W H HEX-TITLE
//   label|button|entry X Y W H FLAG HEX-TEXT   (use-markup, sensitive, visibility)
//   filter HEX-NAME, folder HEX-PATH, name HEX-NAME   (of file choosers)
#include "framework/gui/Gui.hpp"
#include "framework/memory/ByteBuffer.hpp"

#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

namespace {

namespace gui = framework::gui;

std::string hex(const std::string& text)
{
    return framework::memory::ByteBuffer(text.begin(), text.end()).toHexString();
}

std::string hex(const char* text)
{
    return hex(std::string(text ? text : ""));
}

struct Dump {
    GtkWidget* toplevel;
    int originX;
    int originY;
};

void print_area(const char* kind, GtkWidget* widget, const Dump& dump, bool flag, const std::string& text)
{
    int x = 0;
    int y = 0;
    gtk_widget_translate_coordinates(widget, dump.toplevel, 0, 0, &x, &y);
    std::cout << kind << " " << dump.originX + x << " " << dump.originY + y << " "
              << gtk_widget_get_allocated_width(widget) << " " << gtk_widget_get_allocated_height(widget) << " "
              << (flag ? 1 : 0) << " " << hex(text) << "\n";
}

void dump_widget(GtkWidget* widget, gpointer data)
{
    const Dump& dump = *static_cast<const Dump*>(data);
    if (!gtk_widget_get_mapped(widget)) {
        return;
    }
    if (GTK_IS_LABEL(widget)) {
        print_area("label", widget, dump, gtk_label_get_use_markup(GTK_LABEL(widget)),
                   gtk_label_get_text(GTK_LABEL(widget)));
    } else if (GTK_IS_ENTRY(widget)) {
        print_area("entry", widget, dump, gtk_entry_get_visibility(GTK_ENTRY(widget)), "");
    } else if (GTK_IS_BUTTON(widget) && gtk_button_get_label(GTK_BUTTON(widget)) != nullptr) {
        print_area("button", widget, dump, gtk_widget_is_sensitive(widget), gtk_button_get_label(GTK_BUTTON(widget)));
    }
    if (GTK_IS_CONTAINER(widget)) {
        gtk_container_forall(GTK_CONTAINER(widget), dump_widget, data);
    }
}

void dump_chooser(GtkFileChooser* chooser)
{
    GSList* filters = gtk_file_chooser_list_filters(chooser);
    for (GSList* item = filters; item != nullptr; item = item->next) {
        std::cout << "filter " << hex(gtk_file_filter_get_name(GTK_FILE_FILTER(item->data))) << "\n";
    }
    g_slist_free(filters);
    gchar* folder = gtk_file_chooser_get_current_folder(chooser);
    std::cout << "folder " << hex(folder) << "\n";
    g_free(folder);
    if (gtk_file_chooser_get_action(chooser) == GTK_FILE_CHOOSER_ACTION_SAVE) {
        gchar* name = gtk_file_chooser_get_current_name(chooser);
        std::cout << "name " << hex(name) << "\n";
        g_free(name);
    }
}

gboolean on_dump_request(gpointer)
{
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item != nullptr; item = item->next) {
        GtkWidget* window = GTK_WIDGET(item->data);
        if (!gtk_widget_get_mapped(window)) {
            continue;
        }
        Dump dump{window, 0, 0};
        gdk_window_get_origin(gtk_widget_get_window(window), &dump.originX, &dump.originY);
        std::cout << "window " << GDK_WINDOW_XID(gtk_widget_get_window(window)) << " " << dump.originX << " "
                  << dump.originY << " " << gtk_widget_get_allocated_width(window) << " "
                  << gtk_widget_get_allocated_height(window) << " "
                  << hex(gtk_window_get_title(GTK_WINDOW(window))) << "\n";
        gtk_container_forall(GTK_CONTAINER(window), dump_widget, &dump);
        if (GTK_IS_FILE_CHOOSER(window)) {
            dump_chooser(GTK_FILE_CHOOSER(window));
        }
    }
    g_list_free(toplevels);
    std::cout << "end" << std::endl;
    return G_SOURCE_CONTINUE;
}

const auto started = std::chrono::steady_clock::now();

// How long the probe has run, so that a time-out can be told from an immediate failure.
std::string elapsed()
{
    const auto time = std::chrono::steady_clock::now() - started;
    return " ms=" + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(time).count());
}

void print_result(bool flag)
{
    std::cout << "result flag=" << (flag ? 1 : 0) << elapsed() << std::endl;
}

void print_result(const std::string& text)
{
    std::cout << "result text=" << hex(text) << elapsed() << std::endl;
}

void print_result(const std::pair<bool, std::string>& answer)
{
    std::cout << "result flag=" << (answer.first ? 1 : 0) << " text=" << hex(answer.second) << elapsed()
              << std::endl;
}

std::uint32_t number(const std::string& text)
{
    return static_cast<std::uint32_t>(std::stoul(text));
}

// Owns the CLIPBOARD with what the setter puts there until the process is killed.
template <class Setter>
int own_clipboard(Setter set)
{
    if (!gtk_init_check(nullptr, nullptr)) {
        std::cout << "error " << hex("no display") << std::endl;
        return 1;
    }
    set(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    gdk_display_flush(gdk_display_get_default());
    std::cout << "ready" << std::endl;
    gtk_main();
    return 0;
}

int screenshot(const std::string& file)
{
    if (!gtk_init_check(nullptr, nullptr)) {
        return 1;
    }
    GdkWindow* root = gdk_get_default_root_window();
    GdkPixbuf* image =
        gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
    const bool saved = image != nullptr && gdk_pixbuf_save(image, file.c_str(), "png", nullptr, nullptr);
    if (image != nullptr) {
        g_object_unref(image);
    }
    print_result(saved);
    return saved ? 0 : 1;
}

int run(const std::vector<std::string>& a)
{
    const std::string& command = a.at(0);
    if (command == "message") {
        print_result(gui::Gui::showMessageBox(a.at(1), a.at(2), static_cast<gui::buttons_t>(number(a.at(3))),
                                              static_cast<gui::alert_level_t>(number(a.at(4))),
                                              static_cast<gui::alert_position_t>(number(a.at(5))), number(a.at(6))));
    } else if (command == "input" || command == "pin") {
        const bool pin = command == "pin";
        const std::uint32_t timeout = number(a.at(3));
        if (a.size() > 4) {
            print_result(pin ? gui::Gui::showPinDialog(a.at(1), a.at(2), timeout, a.at(4), a.at(5))
                             : gui::Gui::showInputDialog(a.at(1), a.at(2), timeout, a.at(4), a.at(5)));
        } else {
            print_result(pin ? gui::Gui::showPinDialog(a.at(1), a.at(2), timeout)
                             : gui::Gui::showInputDialog(a.at(1), a.at(2), timeout));
        }
    } else if (command == "folder") {
        print_result(gui::Gui::showFolderDialog(a.at(1), a.at(2), number(a.at(3))));
    } else if (command == "open") {
        print_result(gui::Gui::showOpenFileDialog(a.at(1), a.at(2), {a.begin() + 4, a.end()}, number(a.at(3))));
    } else if (command == "save") {
        print_result(gui::Gui::showSaveFileDialog(a.at(1), a.at(2), a.at(3), number(a.at(4))));
    } else if (command == "clipboard-read") {
        print_result(gui::Gui::loadFromClipboard());
    } else if (command == "clipboard-clear") {
        print_result(gui::Gui::clearClipboard());
    } else if (command == "clipboard-own-text") {
        return own_clipboard([&](GtkClipboard* clipboard) { gtk_clipboard_set_text(clipboard, a.at(1).c_str(), -1); });
    } else if (command == "clipboard-own-image") {
        return own_clipboard([](GtkClipboard* clipboard) {
            GdkPixbuf* image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 4, 4);
            gdk_pixbuf_fill(image, 0x336699ff);
            gtk_clipboard_set_image(clipboard, image);
            g_object_unref(image);
        });
    } else if (command == "screenshot") {
        return screenshot(a.at(1));
    } else {
        std::cout << "error " << hex("unknown command " + command) << std::endl;
        return 2;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    g_unix_signal_add(SIGUSR1, on_dump_request, nullptr);
    try {
        return run({argv + 1, argv + argc});
    } catch (const std::exception& e) {
        std::cout << "error " << hex(e.what()) << std::endl;
        return 1;
    }
}
