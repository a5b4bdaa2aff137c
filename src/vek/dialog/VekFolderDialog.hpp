#pragma once

#include <boost/filesystem/path.hpp>
#include <cpprest/json.h>

#include <string>

namespace orv::vek::config {
class VekConfig;
}

// The folder picker shown to the user when a page maps a type.
namespace orv::vek::dialog {

// The type word of a folder-dialog request on the road through the service's agent.
inline constexpr char folder_dialog_type[] = "folder-dialog";

// {"path": the initial folder's UTF-8 text, "timeout": seconds}, with "title", "text" and "type"
// only when not empty.
web::json::value make_folder_dialog_json(const std::string& title, const std::string& text, const std::string& type,
                                         unsigned int timeout, const boost::filesystem::path& initialFolder);

// Shows the request: in an agent (run modes client and service) the own executable runs it as
// "openfolderdialog <hex of the request's UTF-8 bytes>"; in the service it goes, typed
// "folder-dialog", to the user's agent (send_request). The chosen folder, empty when the user
// chose none or the dialog could not be shown.
std::string show_folder_dialog(const config::VekConfig& config, const std::string& request, unsigned int timeout);

// Asks the user for a folder, opening at `initialFolder`, for at most `timeout` seconds.
std::string open_folder_dialog(const config::VekConfig& config, const boost::filesystem::path& initialFolder,
                               unsigned int timeout);

}  // namespace orv::vek::dialog
