#pragma once

#include <functional>
#include <optional>
#include <string>

namespace web::http {
class http_headers;
}

namespace orv::vek::config {
class VekConfig;
}

namespace orv::vek::plugin::card {

constexpr char no_pin_source_message[] =
    "Failed to verify the pin without PIN code on a non-pinpad reader without osdialog enabled";
constexpr char no_dialog_pin_message[] = "Failed to retrieve the pin code from the user os dialog";

// How a card container gets the PIN a page asks it to use, first that applies: the page's own
// `pin` (pinpad and os_dialog not looked at), else the reader's PIN pad, else the PIN the user
// types in the desktop's PIN dialog (closing after the configuration's time-out). Runs
// `withPin` with the PIN, or `onPinPad`. Without any source, or when the dialog gives no PIN,
// raises framework::InvalidArgumentException (no_pin_source_message, no_dialog_pin_message)
// and runs neither. The dialog's PIN is wiped once used.
void use_chosen_pin(const config::VekConfig& config, const web::http::http_headers& headers,
                    const std::optional<std::string>& pin, bool pinpad, bool os_dialog,
                    const std::function<void(const std::string& pin)>& withPin,
                    const std::function<void()>& onPinPad);

}  // namespace orv::vek::plugin::card
