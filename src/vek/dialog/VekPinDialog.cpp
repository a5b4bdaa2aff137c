/*
 * Asks the user for a PIN and returns whether one was entered, with its text. show_pin_dialog
 * picks the texts by language, request_pin builds the JSON request, and run_pin_dialog sends it by
 * the run mode's road: posted to the agent in server mode, run as the "pin" command otherwise.
 */
#include "vek/dialog/VekPinDialog.hpp"

#include "vek/config/VekConfig.hpp"
#include "vek/dialog/VekDialog.hpp"
#include "vek/utils/DialogArgument.hpp"
#include "vek/utils/RequestLanguage.hpp"
#include "vek/utils/VekUtilities.hpp"

#include <boost/algorithm/string/predicate.hpp>
#include <cpprest/http_headers.h>

#include <algorithm>
#include <locale>

namespace orv::vek::dialog {
namespace {

// The agent's route that shows the PIN dialog.
constexpr char pin_dialog_type[] = "pin-dialog";

// The first entry is the one of any language not listed.
constexpr PinDialogTexts texts_by_language[] = {
    {"en", "PIN required", "Please enter your PIN code"},
    {"nl", "PIN vereist", "Voer uw pincode in"},
    {"fr", "Code PIN requis", "Veuillez entrer votre code PIN"},
    {"de", "PIN erforderlich", "Bitte geben Sie Ihren PIN-Code ein"},
};

unsigned dialog_seconds(int timeout)
{
    // Negative values become 0, "no time-out"; a plain cast would turn -1 into 4294967295 seconds.
    return static_cast<unsigned>(std::max(timeout, 0));
}

}  // namespace

const PinDialogTexts& pin_dialog_texts(const std::string& language)
{
    for (const auto& texts : texts_by_language) {
        // The classic locale keeps the comparison independent of the process's global locale. The
        // whole text must match, so "nl-BE" falls through to English.
        if (boost::algorithm::iequals(language, texts.language, std::locale::classic())) {
            return texts;
        }
    }
    return texts_by_language[0];
}

std::pair<bool, std::string> show_pin_dialog(const config::VekConfig& config, const web::http::http_headers& headers,
                                             int timeout)
{
    // The reference stays valid because it points into the constant table.
    const PinDialogTexts& texts = pin_dialog_texts(language::get_request_language(headers));
    return request_pin(config, texts.title, texts.text, timeout);
}

std::pair<bool, std::string> request_pin(const config::VekConfig& config, const std::string& title,
                                         const std::string& text, int timeout)
{
    // The dialog's own time-out is clamped here, while the raw value goes on to run_pin_dialog,
    // which clamps it again for its wait.
    return run_pin_dialog(config, make_dialog_json(title, text, "", dialog_seconds(timeout)), timeout);
}

std::pair<bool, std::string> run_pin_dialog(const config::VekConfig& config, const web::json::value& request,
                                            int timeout)
{
    const unsigned seconds = dialog_seconds(timeout);
    if (config.getRunMode() == config::run_mode_t::server) {
        // On this road 0 stays 0, and the 300-second limit below does not apply.
        return send_request(config, set_dialog_type(request, pin_dialog_type), seconds);
    }
    // The dialog process exits with 0 only when the user entered a PIN.
    const std::chrono::seconds limit =
        (seconds == 0 ? untimed_pin_dialog_limit : std::chrono::seconds(seconds)) + pin_dialog_grace;
    // With a time-out of 30 the process gets 35 seconds; with 0 or less it gets 305.
    return utils::VekUtilities::executeVekCommandWithAnswer(config, "pin " + utils::to_dialog_argument(request),
                                                            limit);
}

}  // namespace orv::vek::dialog
