/*
 * Builds dialog requests and brings them to the user by one of two roads. In run mode server,
 * show_dialog gives the request a type and send_request posts it over loopback, then unpacks the
 * JSON answer. In other modes the request becomes an argument of the "messagedialog" command. Each
 * road catches its own exceptions and turns them into a negative answer.
 */
#include "vek/dialog/VekDialog.hpp"

#include "framework/logging/Log.hpp"
#include "vek/config/VekConfig.hpp"
#include "vek/rest/LoopbackClient.hpp"
#include "vek/rest/VekRestUtils.hpp"
#include "vek/utils/DialogArgument.hpp"
#include "vek/utils/VekUtilities.hpp"

#include <cpprest/http_msg.h>

#include <chrono>
#include <exception>

namespace orv::vek::dialog {
namespace {

namespace logging = framework::logging;
using web::json::value;

// The agent's route that shows a message box.
constexpr char message_dialog_type[] = "message-dialog";

}  // namespace

value make_dialog_json(const std::string& title, const std::string& text, const std::string& type, unsigned timeout)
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
    // Written even when 0, unlike the texts, which are left out when empty.
    request["timeout"] = value::number(timeout);
    return request;
}

value set_dialog_type(value request, const std::string& type)
{
    // A type already present wins; the request is a copy, so the caller's stays as it was.
    if (!request.has_field("type")) {
        request["type"] = value::string(type);
    }
    return request;
}

namespace {

// The body of a 200 answer, which must be JSON (web::http::http_exception otherwise).
value answer_json(const rest::LoopbackAnswer& answer)
{
    utility::string_t contentType;
    answer.headers.match(web::http::header_names::content_type, contentType);
    // Searching within the header accepts "application/json; charset=utf-8". A missing header
    // leaves contentType empty and is refused too.
    if (contentType.find("application/json") == utility::string_t::npos) {
        throw web::http::http_exception("The dialog's answer is not JSON: " + contentType);
    }
    return value::parse(answer.body);
}

}  // namespace

bool show_dialog(const value& request, const config::VekConfig& config, unsigned timeout)
{
    if (config.run_mode == config::run_mode_t::server) {
        // Outside the try below, because send_request handles its own errors; the answer's text is
        // dropped, as a message box needs just the flag.
        return send_request(config, set_dialog_type(request, message_dialog_type), timeout).first;
    }
    try {
        return utils::VekUtilities::executeVekCommand(config, "messagedialog " + utils::to_dialog_argument(request));
    } catch (const std::exception& e) {
        FRAMEWORK_LOG(logging::channel_core, logging::error, "Failed to show the dialog " << request.serialize());
        FRAMEWORK_LOG_EXCEPTION(logging::channel_core, logging::error, e);
        return false;
    }
}

bool show_message_dialog(const config::VekConfig& config, const std::string& title, const std::string& text,
                         unsigned timeout)
{
    // The empty type leaves the field out, so show_dialog can add "message-dialog" on the
    // service's road.
    return show_dialog(make_dialog_json(title, text, "", timeout), config, timeout);
}

std::pair<bool, std::string> send_request(const config::VekConfig& config, const value& request, unsigned timeout)
{
    std::pair<bool, std::string> result{false, std::string()};
    try {
        const web::uri address = rest::make_uri(config, "agent/service");
        FRAMEWORK_LOG(logging::channel_core, logging::debug,
                      "Sending request to " << address.to_string() << " with body " << request.serialize());
        // The target is the address's path and query; host and port go to call_loopback
        // separately.
        rest::LoopbackRequest post{"POST", address.resource().to_string(), {}, request.serialize()};
        post.headers.add(web::http::header_names::content_type, "application/json");
        rest::LoopbackCallOptions options;
        // With a dialog of 30 seconds and a configured time-out of 10 the call may take 40. For 0
        // the options keep their default.
        if (timeout != 0) {
            options.timeout = std::chrono::seconds(timeout) + std::chrono::seconds(config.getTimeout());
        }
        const rest::LoopbackAnswer answer = rest::call_loopback(address.host(), address.port(), post, options);

        value body = value::null();
        if (answer.status == web::http::status_codes::OK) {
            body = answer_json(answer);
        } else {
            FRAMEWORK_LOG(logging::channel_core, logging::warning, "Failed to get the dialog " << answer.status);
        }
        // Reached with null after any status but 200, and also when a 200 answer's body is the
        // JSON word null.
        if (body.is_null()) {
            FRAMEWORK_LOG(logging::channel_core, logging::warning, "Failed to get the dialog, no response received");
            return result;
        }
        // A missing or non-boolean "success" raises and is handled by the catch below.
        if (!body.at("success").as_bool()) {
            FRAMEWORK_LOG(logging::channel_core, logging::warning,
                          "Failed to get the dialog, got failed response from the server");
            return result;
        }
        // Success without a data object is no error: it answers (false, "").
        if (body.has_field("data") && body.at("data").is_object()) {
            const value& data = body.at("data");
            if (data.has_field("flag")) {
                result.first = data.at("flag").as_bool();
            }
            if (data.has_field("value")) {
                result.second = data.at("value").as_string();
            }
        }
        return result;
    } catch (const std::exception& e) {
        FRAMEWORK_LOG(logging::channel_core, logging::error,
                      "Failed to retrieve the service request with body " << request.serialize());
        FRAMEWORK_LOG_EXCEPTION(logging::channel_core, logging::error, e);
        // A fresh pair, not `result`: if "flag" was true but "value" is not a string, the flag
        // already read must not get out.
        return {false, std::string()};
    }
}

}  // namespace orv::vek::dialog
