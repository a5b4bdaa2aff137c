#pragma once

#include "vek/rest/HttpRequest.hpp"
#include "vek/rest/HttpResponse.hpp"

#include <functional>
#include <string>

namespace orv::vek::config {
class VekConfig;
}

namespace orv::vek::plugin::filex {

// Shows a message-dialog request (UTF-8 JSON text) to the user for at most the seconds given;
// true when the user accepted (OK, Yes).
using message_dialog_t = std::function<bool(const config::VekConfig&, const std::string&, int)>;

// "show-modal": an information (OK) or a choice (Yes, No) for the user; answers whether the user
// accepted. No application id is needed.
rest::HttpResponse handle_post_show_modal(const config::VekConfig& config, const rest::HttpRequest& request,
                                          const message_dialog_t& messageDialog);

}  // namespace orv::vek::plugin::filex
