#include "vek/plugin/consent/ConsentPlugin.hpp"

#include "framework/logging/Log.hpp"
#include "vek/config/VekConfig.hpp"
#include "vek/consent/VekConsent.hpp"
#include "vek/core/VekRegistry.hpp"
#include "vek/plugin/AnswerRequest.hpp"
#include "vek/plugin/consent/data/Serializer.hpp"
#include "vek/rest/VekRestUtils.hpp"
#include "vek/security/HashedIdentity.hpp"
#include "vek/utils/DesktopSession.hpp"
#include "vek/utils/DialogArgument.hpp"
#include "vek/utils/VekUtilities.hpp"

#include <boost/algorithm/string/predicate.hpp>
#include <cpprest/http_msg.h>

namespace orv::vek::consent {
namespace {

namespace logging = framework::logging;
using config::VekConfig;
using utils::VekUtilities;
using web::http::http_request;
using web::json::value;

rest::HttpResponse answer(bool given, const VekConfig& config, const http_request& request)
{
    return rest::make_success_response(value::boolean(given), config, request.headers());
}

rest::HttpResponse request_consent(const VekConfig& config, const http_request& request)
{
    const value body = plugin::read_json_body(request);
    const VekConsentData data = Serializer::parseConsentData(body);
    // The dialog process reads the request as the page sent it, keys the parser ignores too.
    const bool given = utils::in_desktop_session("the consent question") &&
                       VekUtilities::executeVekCommand(config, "consent", utils::to_dialog_argument(body));
    if (given) {
        VekConsent::grantConsent(config, request.headers(), data);
    }
    return answer(given, config, request);
}

// The dialog process compares the challenge with the session's clipboard and empties the
// clipboard on a match only: emptying it on a mismatch would let any page wipe the user's
// clipboard with a wrong challenge.
rest::HttpResponse request_implicit_consent(const VekConfig& config, const http_request& request)
{
    const VekConsentData data = Serializer::parseImplicitConsentData(plugin::read_json_body(request));
    const bool matched = !data.text.empty() && utils::in_desktop_session("the clipboard challenge") &&
                         VekUtilities::executeVekCommand(config, "clipboard", data.text);
    if (matched) {
        VekConsent::grantConsent(config, request.headers(), data);
    }
    return answer(matched, config, request);
}

rest::HttpResponse grant_consent(const VekConfig& config, const http_request& request)
{
    const std::string username = Serializer::parseGrantConsentUsername(plugin::read_json_body(request));
    // The hashed name is never empty, so an empty text never matches.
    if (!boost::algorithm::iequals(get_hashed_username(), username, std::locale::classic())) {
        return answer(false, config, request);
    }
    VekConsent::grantAllConsent(config, request.headers());
    return answer(true, config, request);
}

// `logErrors`: the route logs a failure itself before answering it.
using Route = rest::HttpResponse (*)(const VekConfig&, const http_request&);

rest::RestListener open_route(const VekConfig& config, const char* path, const char* logLine, Route respond,
                              bool logErrors)
{
    return rest::make_exact_path_listener(
        config, rest::make_uri(config, path), {web::http::methods::POST},
        [config, logLine, respond, logErrors](http_request request) {
            FRAMEWORK_LOG(logging::channel_core, logging::debug, logLine);
            const auto respondTo = [&] { return respond(config, request); };
            if (logErrors) {
                plugin::answer_request_logging_errors(config, request, respondTo);
            } else {
                plugin::answer_request(config, request, respondTo);
            }
        });
}

}  // namespace

ConsentPlugin::ConsentPlugin(const VekRegistry& registry)
{
    const VekConfig& config = registry.getConfig();
    // The question's failures are logged by the answer only.
    listeners_.push_back(open_route(config, "consent", "Handled POST Request consent", request_consent, false));
    listeners_.push_back(open_route(config, "consent/implicit", "Handled POST Request implicit consent",
                                    request_implicit_consent, true));
    listeners_.push_back(
        open_route(config, "consent/grant", "Handled POST Grant implicit consent", grant_consent, true));
}

std::string get_hashed_username()
{
    return security::hashed_user_name();
}

}  // namespace orv::vek::consent
