#pragma once

#include "framework/gui/GuiTypes.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace framework::gui {

// Dialogs shown in the user's desktop session, and the session's clipboard, over GTK 3.
//
// Every operation shows one dialog and returns when the user has answered or the time-out (in
// seconds, 0 for none) has passed; a timed-out dialog counts as cancelled. Texts enter and leave
// as UTF-8 and are shown as plain text, never as markup. The operations are meant for the one
// user-interface thread of the short-lived dialog process. Without a display they log the
// failure and return the negative or empty result.
class Gui {
public:
    // True when OK (ok, ok_cancel) or Yes (yes_no, yes_no_cancel) was chosen; false for any
    // other button, closing, Escape or a time-out. An invalid position raises
    // framework::InvalidArgumentException "Invalid alert position" before anything is shown.
    static bool showMessageBox(const std::string& title, const std::string& text, buttons_t buttons,
                               alert_level_t level, alert_position_t position, std::uint32_t timeout);

    // (true, text) when accepted, also with an empty text through Enter; (false, "") when
    // cancelled, closed or timed out. The first forms label the buttons "Ok" and "Cancel".
    static std::pair<bool, std::string> showInputDialog(const std::string& title, const std::string& message,
                                                        std::uint32_t timeout);
    static std::pair<bool, std::string> showInputDialog(const std::string& title, const std::string& message,
                                                        std::uint32_t timeout, const std::string& okText,
                                                        const std::string& cancelText);

    // As the input dialog, with the characters masked; the dialog's own copies of the PIN are
    // wiped before it returns.
    static std::pair<bool, std::string> showPinDialog(const std::string& title, const std::string& message,
                                                      std::uint32_t timeout);
    static std::pair<bool, std::string> showPinDialog(const std::string& title, const std::string& message,
                                                      std::uint32_t timeout, const std::string& okText,
                                                      const std::string& cancelText);

    // The chosen folder's path; empty when cancelled, timed out or failed. The picker starts in
    // startFolder when that folder exists.
    static std::string showFolderDialog(const std::string& title, const std::filesystem::path& startFolder,
                                        std::uint32_t timeout);

    // The chosen existing file's path, or empty; one filter per extension (without the dot,
    // "*" for every file).
    static std::string showOpenFileDialog(const std::string& title, const std::filesystem::path& startFolder,
                                          const std::vector<std::string>& extensions, std::uint32_t timeout);

    // The chosen file's path, or empty. The proposed name's extension gives the first filter and
    // is appended to a typed name without one; choosing an existing file asks before replacing it.
    static std::string showSaveFileDialog(const std::string& title, const std::string& proposedName,
                                          const std::filesystem::path& startFolder, std::uint32_t timeout);

    // The clipboard's text as UTF-8; empty when it holds no text or cannot be read.
    static std::string loadFromClipboard();

    // Empties the clipboard; false when there is no display to reach it through.
    static bool clearClipboard();
};

}  // namespace framework::gui
