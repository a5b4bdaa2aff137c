/*
 * Maps the reader-API operations to session manager calls, as one table of path, method and
 * action. make_readerapi_routes turns each row into a route for the listener, and a request on it
 * goes through the common handler: session id from the query, owner from the headers, then the
 * row's action, which parses the body if it needs one, calls the manager and serialises the
 * result. The handler wraps that value in the success answer; the rows hold no state, and the
 * sessions live in the manager passed in.
 */
#include "vek/container/readerapi/ReaderApiRoutes.hpp"

#include "framework/logging/Log.hpp"
#include "vek/VekException.hpp"
#include "vek/container/readerapi/Serializer.hpp"
#include "vek/rest/QueryReader.hpp"
#include "vek/rest/VekRestUtils.hpp"

#include <functional>

namespace orv::vek::container::readerapi {
namespace {

using config::VekConfig;
using rest::HttpRequest;
using rest::HttpResponse;
using web::json::value;

constexpr char session_id_key[] = "session-id";
constexpr char token_header[] = "X-Authentication-Token";

// What a route does with the manager, once its entry line is written and its session id read.
using RouteAction = std::function<value(const SessionManager&, const HttpRequest&, const std::string& reader,
                                        const SessionManager::Id& id, const SessionOwner& owner)>;

struct RouteDefinition {
    const char* path;
    const char* method;
    const char* entryLine;
    // False for open-session alone, since no id exists yet.
    bool readsSessionId;
    RouteAction action;
};

const std::vector<RouteDefinition>& route_definitions()
{
    // Built once on first use and never changed. The routes keep references to these rows, so the
    // table has to outlive them; a temporary or a growing vector would leave them dangling.
    static const std::vector<RouteDefinition> definitions = {
        {"open-session", "POST", "Handling POST ReaderApi open session", false,
         [](const SessionManager& sessions, const HttpRequest& request, const std::string& reader,
            const SessionManager::Id&, const SessionOwner& owner) {
             const OpenSessionInput input = Serializer::parseOpenSessionInput(request.jsonBody());
             return Serializer::serializeString(sessions.open(reader, owner, input)->id);
         }},
        {"close-session", "GET", "Handling GET ReaderApi close session", true,
         [](const SessionManager& sessions, const HttpRequest&, const std::string& reader,
            const SessionManager::Id& id, const SessionOwner& owner) {
             sessions.closeSession(reader, id, owner);
             // Answers with the id that was closed, or with true when the request gave none.
             return id ? Serializer::serializeString(*id) : Serializer::serializeBoolean(true);
         }},
        {"is-present", "GET", "Handling GET ReaderApi is present", true,
         [](const SessionManager& sessions, const HttpRequest&, const std::string& reader,
            const SessionManager::Id& id, const SessionOwner& owner) {
             return Serializer::serializeBoolean(sessions.isCardPresent(reader, id, owner));
         }},
        {"atr", "GET", "Handling GET ReaderApi ATR", true,
         [](const SessionManager& sessions, const HttpRequest&, const std::string& reader,
            const SessionManager::Id& id, const SessionOwner& owner) {
             return Serializer::serializeHex(sessions.getATR(reader, id, owner));
         }},
        {"ccid-features", "GET", "Handling GET ReaderApi CCID features", true,
         [](const SessionManager& sessions, const HttpRequest&, const std::string& reader,
            const SessionManager::Id& id, const SessionOwner& owner) {
             return Serializer::serializeFeatures(sessions.getCCIDFeatures(reader, id, owner));
         }},
        {"ccid", "POST", "Handling POST ReaderApi send CCID command", true,
         [](const SessionManager& sessions, const HttpRequest& request, const std::string& reader,
            const SessionManager::Id& id, const SessionOwner& owner) {
             // The body is parsed completely before the manager is called, as in the other actions
             // with a body, so malformed input reaches no reader.
             const CcidInput input = Serializer::parseCcidInput(request.jsonBody());
             const CommandResult result = sessions.transmitCcid(reader, id, owner, input);
             return Serializer::serializeCommandResult(result.tx, result.response);
         }},
        {"command", "POST", "Handling POST ReaderApi send command", true,
         [](const SessionManager& sessions, const HttpRequest& request, const std::string& reader,
            const SessionManager::Id& id, const SessionOwner& owner) {
             const CommandInput input = Serializer::parseCommandInput(request.jsonBody());
             const CommandResult result = sessions.transmitCommand(reader, id, owner, input.tx);
             return Serializer::serializeCommandResult(result.tx, result.response);
         }},
        {"commands", "POST", "Handling POST ReaderApi send multiple commands", true,
         [](const SessionManager& sessions, const HttpRequest& request, const std::string& reader,
            const SessionManager::Id& id, const SessionOwner& owner) {
             // An item that cannot be parsed fails the whole list at this point, before the first
             // command is sent.
             const BulkCommandInput input = Serializer::parseBulkCommandInput(request.jsonBody());
             return Serializer::serializeCommandResults(sessions.transmitCommands(reader, id, owner, input));
         }},
        {"apdu", "POST", "Handling POST ReaderApi send apdu", true,
         [](const SessionManager& sessions, const HttpRequest& request, const std::string& reader,
            const SessionManager::Id& id, const SessionOwner& owner) {
             const ApduInput input = Serializer::parseApduInput(request.jsonBody());
             const CommandResult result = sessions.transmitApdu(reader, id, owner, input);
             return Serializer::serializeCommandResult(result.tx, result.response);
         }},
        {"apdus", "POST", "Handling POST ReaderApi send multiple apdus", true,
         [](const SessionManager& sessions, const HttpRequest& request, const std::string& reader,
            const SessionManager::Id& id, const SessionOwner& owner) {
             const BulkApduInput input = Serializer::parseBulkApduInput(request.jsonBody());
             return Serializer::serializeCommandResults(sessions.transmitApdus(reader, id, owner, input));
         }},
    };
    return definitions;
}

// Every route alike: the entry line whatever follows, the session id, the action, the success
// answer. Failures go up to the listener, which answers them.
HttpResponse handle(const RouteDefinition& definition, const SessionManager& sessions, const VekConfig& config,
                    const HttpRequest& request, const std::string& reader)
{
    FRAMEWORK_LOG(framework::logging::channel_core, framework::logging::debug, definition.entryLine);
    // The id is read before the action parses the body, so a bad parameter is reported first. For
    // open-session it stays empty, and a session-id in the query is not looked at.
    const SessionManager::Id id =
        definition.readsSessionId ? parse_session_id_parameter(request.requestUri()) : SessionManager::Id{};
    // The owner is worked out anew from each request's headers and handed over with the id;
    // nothing is remembered between requests here.
    value data = definition.action(sessions, request, reader, id, session_owner(request));
    return rest::make_success_response(std::move(data), config, request.headers());
}

}  // namespace

std::optional<std::string> parse_session_id_parameter(const web::uri& requestUri)
{
    // An absent parameter gives an empty optional, which is passed on to the manager as no id. The
    // value is taken without decoding, so it must be sent in the literal form that open-session
    // returned.
    return rest::readSingleQueryParameter(requestUri, session_id_key, rest::QueryDecoding::none);
}

SessionOwner session_owner(const HttpRequest& request)
{
    SessionOwner owner;
    // A request with neither Origin nor Referer still gets an owner, with the origin left as
    // SessionOwner initialises it. Only that failure is swallowed; others end the request.
    try {
        owner.origin = rest::get_origin(request.headers());
    } catch (const VekHttpHeaderOriginRefererMissingException&) {
    }
    // match leaves its output untouched when the header is absent, so the result can be ignored:
    // the token then keeps its initial value.
    request.headers().match(token_header, owner.token);
    return owner;
}

std::vector<reader::ReaderRoute> make_readerapi_routes(const SessionManager& sessions)
{
    std::vector<reader::ReaderRoute> routes;
    for (const RouteDefinition& definition : route_definitions()) {
        // The lambda outlives this loop: definition refers to a row of the static table, not to a
        // loop copy, and sessions must outlive the returned routes.
        routes.emplace_back(definition.path, definition.method,
                            [&definition, &sessions](const VekConfig& config, const HttpRequest& request,
                                               const std::string& reader) {
                                return handle(definition, sessions, config, request, reader);
                            });
    }
    return routes;
}

}  // namespace orv::vek::container::readerapi
