// Gui::showFolderDialog, showOpenFileDialog and showSaveFileDialog over GtkFileChooserDialog.
#include "framework/gui/FileFilter.hpp"
#include "framework/gui/Gui.hpp"
#include "framework/gui/detail/Display.hpp"
#include "framework/gui/detail/ModalLoop.hpp"
#include "framework/gui/detail/PlainText.hpp"

#include <gtk/gtk.h>

#include <memory>
#include <system_error>

namespace framework::gui {

namespace {

using gchar_ptr = std::unique_ptr<gchar, decltype(&g_free)>;

// Looks the text up in GTK's own translations. The text is the key, so it must match GTK's wording
// exactly, down to the curly quotes and double spaces; otherwise it comes back untranslated.
const char* gtk_text(const char* text)
{
    return g_dgettext("gtk30", text);
}

GtkWidget* make_chooser(const std::string& title, GtkFileChooserAction action, const char* acceptCaption,
                        const std::filesystem::path& startFolder)
{
    const std::string shownTitle = detail::plain_text(title);
    GtkWidget* dialog = gtk_file_chooser_dialog_new(shownTitle.empty() ? nullptr : shownTitle.c_str(), nullptr,
                                                    action, gtk_text("_Cancel"), GTK_RESPONSE_CANCEL,
                                                    gtk_text(acceptCaption), GTK_RESPONSE_ACCEPT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    std::error_code ignored;
    // The error_code form keeps an unreadable or missing start folder from throwing; the dialog
    // then simply opens where GTK chooses.
    if (!startFolder.empty() && std::filesystem::is_directory(startFolder, ignored)) {
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), startFolder.c_str());
    }
    return dialog;
}

// Called by GTK for the entries it lists. display_name is filled in because add_filters asks for
// GTK_FILE_FILTER_DISPLAY_NAME; an entry without one is hidden.
gboolean filter_passes(const GtkFileFilterInfo* info, gpointer filter)
{
    return info->display_name != nullptr && matches(*static_cast<const FileFilter*>(filter), info->display_name);
}

void add_filters(GtkWidget* dialog, const std::vector<FileFilter>& filters)
{
    for (const auto& filter : filters) {
        GtkFileFilter* gtkFilter = gtk_file_filter_new();
        gtk_file_filter_set_name(gtkFilter, detail::plain_text(filter.name).c_str());
        // Matched in code rather than as a glob, so an extension from a request is only text.
        gtk_file_filter_add_custom(gtkFilter, GTK_FILE_FILTER_DISPLAY_NAME, filter_passes, new FileFilter(filter),
                                   [](gpointer data) { delete static_cast<FileFilter*>(data); });
        gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), gtkFilter);
    }
}

// GTK hands over an allocated string, freed here by gchar_ptr. It is null when nothing is chosen
// or the choice has no local path, which becomes "".
std::string chosen_path(GtkWidget* dialog)
{
    const gchar_ptr path(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)), g_free);
    return path ? path.get() : "";
}

// For pickers where any response ends the dialog. The path is read while the loop object, and with
// it the window, still exists.
std::string run_chooser(detail::ModalLoop& loop)
{
    loop.finishOnResponse();
    return loop.run() == GTK_RESPONSE_ACCEPT ? chosen_path(loop.window()) : "";
}

// The save picker: the default extension is appended before the existence check, so a typed
// "report" asks before replacing an existing "report.pdf" as well.
struct SaveState {
    // Set before the response handler is connected, so the handlers can rely on it.
    detail::ModalLoop* loop = nullptr;
    std::string defaultExtension;
    // The candidate from the latest accepted response. It may be set while the replace question is
    // still open, so it counts only when the loop ends with GTK_RESPONSE_ACCEPT.
    std::string path;
};

void on_replace_answer(GtkDialog* question, gint response, gpointer data)
{
    auto& state = *static_cast<SaveState*>(data);
    // The question goes away whatever the answer. Only a yes ends the loop; otherwise the chooser
    // stays open, so the user can pick another name.
    gtk_widget_destroy(GTK_WIDGET(question));
    if (response == GTK_RESPONSE_ACCEPT) {
        state.loop->finish(GTK_RESPONSE_ACCEPT);
    } else {
        state.path.clear();
    }
}

// Shows the question and returns at once; the answer arrives later in on_replace_answer, within
// the same running loop. The state must therefore live until the loop is done, which holds because
// it is a local of showSaveFileDialog.
void ask_before_replacing(SaveState& state)
{
    const std::filesystem::path path(state.path);
    GtkWidget* question = gtk_message_dialog_new(
        GTK_WINDOW(state.loop->window()),
        static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), GTK_MESSAGE_QUESTION,
        GTK_BUTTONS_NONE, gtk_text("A file named “%s” already exists.  Do you want to replace it?"),
        detail::plain_text(path.filename().string()).c_str());
    gtk_message_dialog_format_secondary_text(
        GTK_MESSAGE_DIALOG(question),
        gtk_text("The file already exists in “%s”.  Replacing it will overwrite its contents."),
        detail::plain_text(path.parent_path().filename().string()).c_str());
    gtk_window_set_title(GTK_WINDOW(question), gtk_window_get_title(GTK_WINDOW(state.loop->window())));
    gtk_dialog_add_button(GTK_DIALOG(question), gtk_text("_Cancel"), GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(question), gtk_text("_Replace"), GTK_RESPONSE_ACCEPT);
    gtk_dialog_set_default_response(GTK_DIALOG(question), GTK_RESPONSE_ACCEPT);
    g_signal_connect(question, "response", G_CALLBACK(on_replace_answer), &state);
    gtk_window_present(GTK_WINDOW(question));
}

// Decides whether a response ends the save dialog. Cancelling or closing does so at once, while
// accepting does so only when the final name is free or its replacement is confirmed.
void on_save_response(GtkDialog* dialog, gint response, gpointer data)
{
    auto& state = *static_cast<SaveState*>(data);
    if (response != GTK_RESPONSE_ACCEPT) {
        state.loop->finish(response);
        return;
    }
    state.path = chosen_path(GTK_WIDGET(dialog));
    // Without a usable path the loop is not finished, so the dialog stays open for another try.
    if (state.path.empty()) {
        return;
    }
    state.path = with_default_extension(state.path, state.defaultExtension);
    std::error_code ignored;
    // The link itself is examined, so a dangling link at that name also leads to the question.
    if (std::filesystem::exists(std::filesystem::symlink_status(state.path, ignored))) {
        ask_before_replacing(state);
    } else {
        state.loop->finish(GTK_RESPONSE_ACCEPT);
    }
}

}  // namespace

// The empty string stands for a missing display as well as for a dialog that ended without a
// choice; the caller cannot tell them apart.
std::string Gui::showFolderDialog(const std::string& title, const std::filesystem::path& startFolder,
                                  std::uint32_t timeout)
{
    if (!detail::open_display()) {
        return "";
    }
    detail::ModalLoop loop(make_chooser(title, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Select", startFolder),
                           timeout);
    return run_chooser(loop);
}

std::string Gui::showOpenFileDialog(const std::string& title, const std::filesystem::path& startFolder,
                                    const std::vector<std::string>& extensions, std::uint32_t timeout)
{
    if (!detail::open_display()) {
        return "";
    }
    detail::ModalLoop loop(make_chooser(title, GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", startFolder), timeout);
    // Must come before run_chooser, which blocks until the dialog ends.
    add_filters(loop.window(), open_file_filters(extensions));
    return run_chooser(loop);
}

std::string Gui::showSaveFileDialog(const std::string& title, const std::string& proposedName,
                                    const std::filesystem::path& startFolder, std::uint32_t timeout)
{
    if (!detail::open_display()) {
        return "";
    }
    // The state outlives the loop, which destroys the windows whose handlers point at it.
    SaveState state;
    detail::ModalLoop loop(make_chooser(title, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", startFolder), timeout);
    const SaveFileFilters filters = save_file_filters(proposedName);
    add_filters(loop.window(), filters.filters);
    if (!proposedName.empty()) {
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(loop.window()), detail::plain_text(proposedName).c_str());
    }
    state.loop = &loop;
    state.defaultExtension = filters.default_extension;
    // Connected here instead of through finishOnResponse, because an accepted response may still
    // need the replace question before the loop may end.
    g_signal_connect(loop.window(), "response", G_CALLBACK(on_save_response), &state);
    return loop.run() == GTK_RESPONSE_ACCEPT ? state.path : "";
}

}  // namespace framework::gui
