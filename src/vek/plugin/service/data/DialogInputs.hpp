#pragma once

#include "framework/gui/GuiTypes.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The requests of the service plug-in's routes, as the routes check them and the dialog process
// shows them. Texts are UTF-8; every time-out is in seconds, 0 for none.

namespace orv::vek::service {

// Seconds a dialog stays open when the request names no time-out.
constexpr std::uint32_t default_dialog_timeout = 60;

struct InputDialogInput {
    std::string title;
    std::string text;
    std::uint32_t timeout = default_dialog_timeout;
};

struct PinDialogInput {
    std::string title;
    std::string text;
    std::uint32_t timeout = default_dialog_timeout;
};

struct FolderDialogInput {
    std::string title;
    std::filesystem::path path;
    std::uint32_t timeout = default_dialog_timeout;
};

struct OpenFileDialogInput {
    std::string title;
    std::filesystem::path path;
    // Without the leading dot.
    std::vector<std::string> extensions;
    std::uint32_t timeout = default_dialog_timeout;
};

struct SaveFileDialogInput {
    std::string title;
    std::string filename;
    std::filesystem::path path;
    std::uint32_t timeout = default_dialog_timeout;
};

struct MessageDialogInput {
    std::string title;
    std::string text;
    std::uint32_t timeout = default_dialog_timeout;
    framework::gui::buttons_t buttons = framework::gui::buttons_t::ok;
    std::string default_button_text = "Ok";
    std::string alternative_button_text = "Cancel";
    framework::gui::alert_level_t alert_level = framework::gui::alert_level_t::information;
    framework::gui::alert_position_t alert_position = framework::gui::alert_position_t::standard;
};

struct UnsecureCommandInput {
    std::string command;
};

}  // namespace orv::vek::service
