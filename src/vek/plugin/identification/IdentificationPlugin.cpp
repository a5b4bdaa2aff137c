/*
 * Registers one POST listener for the clipboard challenge and answers each request with a JSON
 * boolean. The constructor gives the listener a handler, which logs the request and runs identify
 * inside the plug-ins' shared error-logging wrapper. identify reads the challenge, lets a separate
 * command compare it, and grants consent only on a match.
 */
#include "vek/plugin/identification/IdentificationPlugin.hpp"

#include "framework/logging/Log.hpp"
#include "vek/config/VekConfig.hpp"
#include "vek/consent/VekConsent.hpp"
#include "vek/core/VekRegistry.hpp"
#include "vek/plugin/AnswerRequest.hpp"
#include "vek/plugin/identification/data/Serializer.hpp"
#include "vek/rest/VekRestUtils.hpp"
#include "vek/utils/DesktopSession.hpp"
#include "vek/utils/VekUtilities.hpp"

#include <cpprest/http_msg.h>

namespace orv::vek::ident {
namespace {

namespace logging = framework::logging;
using web::http::http_request;

rest::HttpResponse identify(const config::VekConfig& config, const http_request& request)
{
    // A missing or non-string challenge throws here, before any process starts. An empty one
    // parses, but the && chain stops at once and the answer is false.
    const std::string challenge = Serializer::parseClipboardInput(plugin::read_json_body(request));
    // The challenge reaches the dialog process as one argument, never through a shell: blanks,
    // quotes and ";" in it are part of the text compared.
    const bool recognised = !challenge.empty() && utils::in_desktop_session("the clipboard identification") &&
                            utils::VekUtilities::executeVekCommand(config, "clipboard", challenge);
    // Granting comes before the answer is built: if it throws, the page is not told true without
    // having consent. A mismatch is an ordinary answer of false.
    if (recognised) {
        consent::VekConsent::grantAllConsent(config, request.headers());
    }
    return rest::make_success_response(web::json::value::boolean(recognised), config, request.headers());
}

void handle_post_identify_clipboard(const VekRegistry& registry, const http_request& request)
{
    FRAMEWORK_LOG(logging::channel_core, logging::debug, "Handled POST identification by clipboard");
    const config::VekConfig& config = registry.getConfig();
    plugin::answer_request_logging_errors(config, request, [&] { return identify(config, request); });
}

}  // namespace

IdentificationPlugin::IdentificationPlugin(const VekRegistry& registry)
{
    const config::VekConfig& config = registry.getConfig();
    // The registry is captured by value because requests arrive after the constructor's reference
    // parameter has gone out of scope.
    listeners_.push_back(rest::make_subtree_listener(
        config, rest::make_uri(config, "identification/clipboard"), {web::http::methods::POST},
        [registry](http_request request) { handle_post_identify_clipboard(registry, request); }));
}

}  // namespace orv::vek::ident
