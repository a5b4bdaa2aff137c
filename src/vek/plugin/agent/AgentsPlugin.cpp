/*
 * Answers the HTTP requests under the agent route: registration, lookup of the agent that belongs
 * to a page's user, and hand-over of the remaining requests to other handlers. The constructor
 * opens one listener, whose callback goes to handle_agent_request, and the path below the route
 * picks the handler. The two lookups take the agent list from the manager and may question agents
 * through ask_agent, which sends an HTTP request and lets evaluate_agent_answer judge the reply.
 * Exceptions that reach a handler's outer catch become an error answer, so the caller gets a reply
 * instead of a dropped request.
 */
#include "vek/plugin/agent/AgentsPlugin.hpp"

#include "framework/logging/Log.hpp"
#include "vek/core/VekRegistry.hpp"
#include "vek/core/agent/AgentSerializer.hpp"
#include "vek/plugin/agent/AgentClient.hpp"
#include "vek/plugin/agent/AgentForwarding.hpp"
#include "vek/rest/VekRestUtils.hpp"

#include <boost/algorithm/string/predicate.hpp>
#include <cpprest/http_client.h>

namespace orv::vek::agent {
namespace {

namespace logging = framework::logging;
using logging::channel_core;
using web::http::http_request;
using web::json::value;

// The one status for the failures this code decides on itself; the error code in the body tells
// them apart.
constexpr rest::status_code_t error_status = 412;

void send(const http_request& request, const rest::HttpResponse& response)
{
    rest::send_response(request, response);
}

// Call this only from inside a catch block: std::current_exception() yields a null pointer when no
// exception is being handled.
void answer_error(const config::VekConfig& config, const http_request& request)
{
    send(request, rest::make_response(config, request.headers(), std::current_exception()));
}

// Parses the body as an agent, gives it to the manager and returns the manager's answer as JSON.
// An unreadable body and an exception from the manager both end in the catch block.
void register_agent(const VekRegistry& registry, const http_request& request, const AgentsManager& manager)
{
    const config::VekConfig& config = registry.getConfig();
    try {
        FRAMEWORK_LOG(channel_core, logging::debug, "Handling POST register agent");
        const AgentInfo incoming = Serializer::parseAgentInfo(request.extract_json().get());
        const RegistrationAnswer answer = manager.registerAgent(incoming);
        // An empty first member means that the manager gave no registration, which is reported as
        // agent_error with status 412.
        if (answer.first.empty()) {
            send(request,
                 rest::make_failure_response(error_code_t::agent_error, error_status, config, request.headers()));
            return;
        }
        send(request, rest::make_success_response(Serializer::serialize(answer), config, request.headers()));
    } catch (const std::exception&) {
        answer_error(config, request);
    }
}

// Asks one agent to confirm, at its route `path`, with the caller's method, headers and JSON.
AgentConfirmation ask_agent(const http_request& caller, const value& body, const AgentInfo& agent, const char* path,
                            const char* what)
{
    // The client wants its timeout in microseconds, so the 2000 ms constant is passed as
    // 2,000,000.
    web::http::client::http_client client = make_agent_client(
        agent.port(), std::chrono::duration_cast<std::chrono::microseconds>(agent_confirmation_timeout));
    web::http::http_request forwarded(caller.method());
    copy_forwarded_headers(caller.headers(), forwarded.headers());
    // Set after the headers are copied, because set_body writes the Content-Length of the JSON as
    // serialized here, which can differ from the length of the caller's own text.
    forwarded.set_body(body);
    forwarded.set_request_uri(web::uri(path));
    FRAMEWORK_LOG(channel_core, logging::debug, "Forwarding request to " << path);
    // Blocks this thread until the agent replies or the client gives up; get() rethrows a
    // connection failure or a timeout, so callers must expect an exception besides an unconfirmed
    // answer.
    const web::http::http_response answer = client.request(forwarded).get();
    // The argument true makes the extraction ignore the content type, so the body is read as text
    // whatever type the agent declares.
    return evaluate_agent_answer(answer.status_code(), answer.extract_utf8string(true).get(), what);
}

// Finds the agent of a named user. No registered agent at all is a failure, while agents without a
// match give a success with an empty array, so the page can tell the two cases apart. With consent
// enabled, the matching agent must also confirm before it is returned.
void retrieve_agents(const VekRegistry& registry, const http_request& request, const AgentsManager& manager)
{
    const config::VekConfig& config = registry.getConfig();
    try {
        FRAMEWORK_LOG(channel_core, logging::debug, "Handling POST retrieve agent");
        // Kept as JSON because it is used twice: parsed for the user name here and forwarded
        // unchanged to the agent for the consent.
        const value body = request.extract_json().get();
        const RetrieveAgentInput input = Serializer::parseRetrieveAgentInput(body);
        const std::vector<AgentInfo> agents = manager.getAgents(agent_type_t::citrix);
        if (agents.empty()) {
            send(request, rest::make_failure_response(error_code_t::no_agents_registered, error_status, config,
                                                      request.headers()));
            return;
        }
        // The comparison ignores case, so "JDoe" finds an agent registered as "jdoe"; with several
        // matches the first in the manager's order wins.
        const auto found = std::find_if(agents.begin(), agents.end(), [&input](const AgentInfo& agent) {
            return boost::algorithm::iequals(agent.username(), input.username);
        });
        if (found == agents.end()) {
            send(request, rest::make_success_response(value::array(), config, request.headers()));
            return;
        }
        if (config.getConsentConfig().enabled) {
            const AgentConfirmation confirmation =
                ask_agent(request, body, *found, "v2/consent/grant", "grant the agent consent");
            if (!confirmation.confirmed) {
                // The agent's own error code is passed on to the page, under this service's status
                // 412.
                send(request, rest::make_failure_response(static_cast<error_code_t>(confirmation.code), error_status,
                                                          config, request.headers()));
                return;
            }
        }
        send(request, rest::make_success_response(Serializer::serializeForPage(std::vector<AgentInfo>{*found}), config,
                                                  request.headers()));
    } catch (const std::exception& e) {
        FRAMEWORK_LOG_EXCEPTION(channel_core, logging::warning, e);
        answer_error(config, request);
    }
}

// Finds the page's agent without a user name, by asking the agents in turn until one confirms. The
// requests are not parallel, so waits add up: three agents that each use the full 2000 ms hold the
// caller for about 6 seconds.
void handle_resolve_request(const VekRegistry& registry, const http_request& request, const AgentsManager& manager)
{
    const config::VekConfig& config = registry.getConfig();
    try {
        FRAMEWORK_LOG(channel_core, logging::debug, "Handling resolve request");
        const std::vector<AgentInfo> agents = manager.getAgents(agent_type_t::citrix);
        if (agents.empty()) {
            send(request, rest::make_failure_response(error_code_t::no_agents_registered, error_status, config,
                                                      request.headers()));
            return;
        }
        // Extracted once, before the loop, because extraction consumes the request's stream and
        // each agent needs the same JSON.
        const value body = request.extract_json().get();
        for (const AgentInfo& agent : agents) {
            try {
                const AgentConfirmation confirmation = ask_agent(request, body, agent, "v2/identification/clipboard",
                                                                 "retrieve the agent identification");
                if (confirmation.confirmed) {
                    send(request, rest::make_success_response(
                                      Serializer::serializeForPage(std::vector<AgentInfo>{agent}), config,
                                      request.headers()));
                    return;
                }
                // Only agent_error moves the search on to the next agent. Another code is taken as
                // the final result and ends the search, even if agents remain unasked.
                if (confirmation.code != static_cast<unsigned int>(error_code_t::agent_error)) {
                    send(request, rest::make_failure_response(static_cast<error_code_t>(confirmation.code),
                                                              error_status, config, request.headers()));
                    return;
                }
            } catch (const std::exception& e) {
                // An agent that cannot be reached, times out or sends malformed JSON is logged and
                // passed over, so one dead agent does not hide a live one behind it.
                FRAMEWORK_LOG_EXCEPTION(channel_core, logging::warning, e);
            }
        }
        send(request, rest::make_failure_response(error_code_t::no_agents_registered, error_status, config,
                                                  request.headers()));
    } catch (const std::exception&) {
        answer_error(config, request);
    }
}

// Splits the path below the listener's route into its non-empty parts: "/register/" gives one
// segment, "register", and "/" gives none.
std::vector<std::string> path_segments(const http_request& request)
{
    std::vector<std::string> segments;
    for (const auto& segment : web::uri::split_path(web::uri::decode(request.relative_uri().path()))) {
        if (!segment.empty()) {
            segments.push_back(segment);
        }
    }
    return segments;
}

// Routes by the path segments. The three fixed names count only as the sole segment, so "register"
// is handled here while "register/x" is forwarded to an agent. The method is checked just for the
// bare route, where anything but POST gets a 404.
void handle_agent_request(const VekRegistry& registry, const http_request& request, const AgentsManager& manager)
{
    const config::VekConfig& config = registry.getConfig();
    try {
        const std::vector<std::string> segments = path_segments(request);
        if (segments.empty()) {
            if (request.method() == web::http::methods::POST) {
                retrieve_agents(registry, request, manager);
            } else {
                send(request, rest::make_status_response(404, config, request.headers()));
            }
            return;
        }
        if (segments.size() == 1 && segments[0] == "register") {
            register_agent(registry, request, manager);
        } else if (segments.size() == 1 && segments[0] == "service") {
            handle_service_request(registry, request, manager);
        } else if (segments.size() == 1 && segments[0] == "resolve") {
            handle_resolve_request(registry, request, manager);
        } else {
            forward_request_to_agent(registry, request, segments, manager);
        }
    } catch (const std::exception&) {
        answer_error(config, request);
    }
}

}  // namespace

AgentConfirmation evaluate_agent_answer(int status, const std::string& body, const char* what)
{
    // Starts as JSON null and stays so for a status other than 200 or 412, which leads to the
    // agent_error result below.
    value json;
    if (status == 200 || status == 412) {
        json = value::parse(body);
    } else {
        FRAMEWORK_LOG(channel_core, logging::error, "Failed to " << what << " " << status);
    }
    if (json.is_null()) {
        FRAMEWORK_LOG(channel_core, logging::error, "Failed to " << what);
        return {false, static_cast<unsigned int>(error_code_t::agent_error)};
    }
    AgentConfirmation confirmation;
    if (json.has_field("code")) {
        confirmation.code = static_cast<unsigned int>(json.at("code").as_double());
    }
    // Confirmation needs both "success" and "data" to be true: {"success": true, "data": false} is
    // a valid but unconfirmed answer, with code 500 as no code is given. A missing "success" makes
    // at() throw, which the caller has to handle.
    if (json.at("success").as_bool()) {
        confirmation.confirmed = json.has_field("data") && json.at("data").as_bool();
    } else {
        FRAMEWORK_LOG(channel_core, logging::error, "Failed to " << what << ", got failed response from the server");
        FRAMEWORK_LOG(channel_core, logging::error, json.serialize());
    }
    return confirmation;
}

AgentsPlugin::AgentsPlugin(const VekRegistry& registry, AgentsManager manager) : manager_(std::move(manager))
{
    const config::VekConfig& config = registry.getConfig();
    listeners_.push_back(rest::make_subtree_listener(
        config, rest::make_uri(config, "agent"),
        {web::http::methods::GET, web::http::methods::POST, web::http::methods::PUT},
        [registry, manager = manager_](http_request request) { handle_agent_request(registry, request, manager); }));
}

}  // namespace orv::vek::agent
