#pragma once

#include <cpprest/json.h>

#include <string>
#include <utility>

namespace orv::vek::config {
class VekConfig;
}

// How a handler asks the user something. The service (run mode server) never draws: it posts
// the dialog request to its own v2/agent/service route, which hands it to the user's agent. An
// agent runs in the user's session and starts the dialog process itself. No error leaves these
// functions: a failure is logged and answers (false, "").

namespace orv::vek::dialog {

// A dialog request: "title", "text" and "type" when not empty, and "timeout" (seconds).
web::json::value make_dialog_json(const std::string& title, const std::string& text, const std::string& type,
                                  unsigned timeout);

// `request` with "type" added when it has none.
web::json::value set_dialog_type(web::json::value request, const std::string& type);

// The message box of `title` and `text` (each left out of the request when empty), closing by
// itself after `timeout` seconds (0: never); true when the user chose OK or Yes.
bool show_message_dialog(const config::VekConfig& config, const std::string& title, const std::string& text,
                         unsigned timeout);

// Shows a message-dialog request as it is (buttons, alert level, time-out of its own): to the
// user's agent from the service, else through the dialog process; true when the user chose OK or
// Yes.
bool show_dialog(const web::json::value& request, const config::VekConfig& config, unsigned timeout);

// Posts the dialog request (with its "type" naming the agent's route) to v2/agent/service of this
// process and returns the answer's "flag" and "value" (each false or empty when missing). The
// call waits for the dialog's `timeout` plus the configuration's, so that an answer given in the
// dialog's last second still arrives; with `timeout` 0 (a dialog that never closes by itself) it
// waits until the dialog is answered or the service stops.
std::pair<bool, std::string> send_request(const config::VekConfig& config, const web::json::value& request,
                                          unsigned timeout);

}  // namespace orv::vek::dialog
