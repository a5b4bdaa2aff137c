/*
 * Picks one source for the PIN and runs the matching callback at most once. The tests run from the
 * page's PIN to the PIN pad to the desktop dialog, so the dialog opens only when the first two are
 * ruled out. Exceptions from a callback pass through to the caller.
 */
#include "vek/plugin/card/PinChoice.hpp"

#include "framework/BasicException.hpp"
#include "framework/memory/SecureWipe.hpp"
#include "vek/config/VekConfig.hpp"
#include "vek/dialog/VekPinDialog.hpp"

#include <cpprest/http_headers.h>

#include <utility>

namespace orv::vek::plugin::card {
namespace {

// The dialog's answer, wiped on every way out.
class DialogPin {
public:
    explicit DialogPin(std::pair<bool, std::string> answer) : answer_(std::move(answer)) {}
    ~DialogPin() { framework::memory::secure_wipe(answer_.second); }
    DialogPin(const DialogPin&) = delete;
    DialogPin& operator=(const DialogPin&) = delete;

    bool entered() const { return answer_.first; }
    const std::string& pin() const { return answer_.second; }

private:
    std::pair<bool, std::string> answer_;
};

}  // namespace

void use_chosen_pin(const config::VekConfig& config, const web::http::http_headers& headers,
                    const std::optional<std::string>& pin, bool pinpad, bool os_dialog,
                    const std::function<void(const std::string& pin)>& withPin,
                    const std::function<void()>& onPinPad)
{
    // Tests presence, not content: an empty string still counts as the page's PIN.
    if (pin) {
        withPin(*pin);
    } else if (pinpad) {
        onPinPad();
    } else if (os_dialog) {
        // Stays in scope during withPin, so the text is wiped even if the callback throws; withPin
        // must not keep the reference.
        const DialogPin answer(dialog::show_pin_dialog(config, headers, config.getTimeout()));
        if (!answer.entered()) {
            FRAMEWORK_THROW(framework::InvalidArgumentException(no_dialog_pin_message));
        }
        withPin(answer.pin());
    } else {
        FRAMEWORK_THROW(framework::InvalidArgumentException(no_pin_source_message));
    }
}

}  // namespace orv::vek::plugin::card
