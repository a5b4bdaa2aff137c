/*
 * Asks for a folder by the same two roads as the message box: a posted request in run mode server,
 * the "openfolderdialog" command otherwise. The request travels as JSON text between the functions
 * here.
 */
#include "vek/dialog/VekFolderDialog.hpp"

#include "vek/config/VekConfig.hpp"
#include "vek/dialog/VekDialog.hpp"
#include "vek/utils/DialogArgument.hpp"
#include "vek/utils/VekUtilities.hpp"

namespace orv::vek::dialog {

using web::json::value;

value make_folder_dialog_json(const std::string& title, const std::string& text, const std::string& type,
                              unsigned int timeout, const boost::filesystem::path& initialFolder)
{
    value request = value::object();
    if (!title.empty()) {
        request["title"] = value::string(title);
    }
    if (!text.empty()) {
        request["text"] = value::string(text);
    }
    if (!type.empty()) {
        request["type"] = value::string(type);
    }
    request["timeout"] = value::number(timeout);
    // Present even for an empty path, unlike the texts above.
    request["path"] = value::string(initialFolder.string());
    return request;
}

std::string show_folder_dialog(const config::VekConfig& config, const std::string& request, unsigned int timeout)
{
    // Parsed before the roads part, so text that is not JSON raises to the caller in either mode.
    value typed = value::parse(request);
    if (config.run_mode != config::run_mode_t::server) {
        return utils::VekUtilities::executeVekCommandWithOutput(config,
                                                                "openfolderdialog " + utils::to_dialog_argument(typed));
    }
    // Replaces a type the caller gave, where set_dialog_type would keep it.
    typed["type"] = value::string(folder_dialog_type);
    // The flag is dropped; an empty text alone tells that no folder was chosen.
    return send_request(config, typed, timeout).second;
}

std::string open_folder_dialog(const config::VekConfig& config, const boost::filesystem::path& initialFolder,
                               unsigned int timeout)
{
    // The time-out is passed twice: inside the request for the dialog, and beside it for the call
    // that waits.
    return show_folder_dialog(config, make_folder_dialog_json("", "", "", timeout, initialFolder).serialize(), timeout);
}

}  // namespace orv::vek::dialog
