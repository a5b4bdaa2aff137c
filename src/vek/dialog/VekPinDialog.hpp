#pragma once

#include <cpprest/json.h>

#include <chrono>
#include <string>
#include <utility>

namespace web::http {
class http_headers;
}

namespace orv::vek::config {
class VekConfig;
}

// The PIN a card container asks the user for on the desktop, in the request's language. The
// service posts a "pin-dialog" request to its user's agent; an agent starts the dialog process
// ("pin" and the request as hex) and takes what it prints. The PIN is never logged.

namespace orv::vek::dialog {

// An agent waits this long beyond the dialog's own time-out for the dialog process to end; then
// it stops the process and answers no PIN, so a stuck dialog does not hold the card for good.
constexpr std::chrono::seconds pin_dialog_grace{5};
// A dialog without a time-out of its own (0) is given this long.
constexpr std::chrono::seconds untimed_pin_dialog_limit{300};

struct PinDialogTexts {
    const char* language;
    const char* title;
    const char* text;
};

// The texts of a language ("nl", "en", "fr", "de", any letter case); English for any other.
const PinDialogTexts& pin_dialog_texts(const std::string& language);

// {entered, PIN}: the dialog in the language of the request's "X-Language-Code" header, closing
// by itself after `timeout` seconds. An agent whose `exec_path` names no file raises
// VekIoNotificationException; every other failure is {false, ""}.
std::pair<bool, std::string> show_pin_dialog(const config::VekConfig& config, const web::http::http_headers& headers,
                                             int timeout);

// The same with the texts given.
std::pair<bool, std::string> request_pin(const config::VekConfig& config, const std::string& title,
                                         const std::string& text, int timeout);

// Runs the dialog request by the run mode's road.
std::pair<bool, std::string> run_pin_dialog(const config::VekConfig& config, const web::json::value& request,
                                            int timeout);

}  // namespace orv::vek::dialog
