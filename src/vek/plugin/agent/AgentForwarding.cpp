/*
 * Passes HTTP requests on to agents and returns the answers to the caller. Both handlers take the
 * same path: they pick an agent from copies of the manager's table, build a new request with its
 * own path, body and headers, and give it to send_to_agent, which waits for the answer and replies
 * through relay. The service handler takes the first service agent and checks the dialog type; the
 * port handler looks for one exact port and decrypts PIN data before it is sent. Standard
 * exceptions on the way are turned into the caller's response.
 */
#include "vek/plugin/agent/AgentForwarding.hpp"

#include "framework/logging/Log.hpp"
#include "framework/memory/ByteBuffer.hpp"
#include "framework/memory/SecureWipe.hpp"
#include "vek/VekException.hpp"
#include "vek/core/VekRegistry.hpp"
#include "vek/plugin/agent/AgentClient.hpp"
#include "vek/plugin/agent/AgentsManager.hpp"
#include "vek/rest/SecretMask.hpp"
#include "vek/rest/VekRestListener.hpp"
#include "vek/rest/VekRestUtils.hpp"
#include "vek/security/VekSecurity.hpp"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/predicate.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <limits>

namespace orv::vek::agent {

// A word serves both as the accepted "type" value and as the last path segment, so "pin-dialog"
// ends up at v2/service/pin-dialog. The match is exact, including case.
const std::vector<std::string> service_route_words{"input-dialog",     "pin-dialog",       "folder-dialog",
                                                   "open-file-dialog", "save-file-dialog", "message-dialog",
                                                   "unsecure-command"};

namespace {

namespace logging = framework::logging;
using logging::channel_core;
using web::http::http_request;
using web::http::http_response;

struct service_type_tag {};

constexpr char json_content_type[] = "application/json";
constexpr char multipart_content_type[] = "multipart/form-data";
constexpr char octet_stream_content_type[] = "application/octet-stream";
// The decrypted value goes on under the same header name as the encrypted one.
constexpr std::array<const char*, 2> encrypted_headers{"X-Encrypted-Pin", "X-Encrypted-Can"};

// Bound of the wait for a dialog that never closes by itself ("timeout" 0).
constexpr std::chrono::hours open_dialog_wait{24};

std::chrono::microseconds forward_timeout(const VekRegistry& registry)
{
    return std::chrono::seconds(registry.getTimeout());
}

// A dialog waits for its user: the agent has the dialog's own time-out on top of the configured
// one, as the dialog client that sent it waits, so that an answer in the dialog's last second
// still comes back.
std::chrono::microseconds dialog_timeout(const VekRegistry& registry, const web::json::value& request)
{
    // Expects a JSON object, which handle_service_request has checked before the call. A missing
    // or non-numeric "timeout" leaves just the configured time-out.
    if (!request.has_field("timeout") || !request.at("timeout").is_number()) {
        return forward_timeout(registry);
    }
    const double seconds = request.at("timeout").as_double();
    if (seconds <= 0) {
        return open_dialog_wait;
    }
    // Bounding comes before the cast because converting a double beyond the range of long long is
    // undefined. With 30 seconds configured and a "timeout" of 60.5, the fraction is dropped and
    // the wait is 90 seconds.
    const double bounded = std::min(seconds, static_cast<double>(std::numeric_limits<std::uint32_t>::max()));
    return forward_timeout(registry) + std::chrono::seconds(static_cast<long long>(bounded));
}

// Decides whether the handlers read and send a body at all; for other methods the forwarded
// request has none.
bool has_body(const http_request& request)
{
    return request.method() == web::http::methods::POST || request.method() == web::http::methods::PUT;
}

std::vector<unsigned char> body_bytes(const http_request& request)
{
    // Blocks until the whole body has arrived. Extraction consumes the body, so each branch of a
    // handler reads it just once.
    return request.extract_vector().get();
}

// The agent's answer goes back as it came, but for the agent's own address in
// "Access-Control-Allow-Origin", which becomes the service's.
http_response relay(const config::VekConfig& config, const std::string& clientBase, const std::string& agentBase,
                    const http_response& answer)
{
    http_response relayed(answer.status_code());
    std::vector<unsigned char> body = answer.extract_vector().get();
    relayed.set_body(std::move(body));
    // Setting a byte body also sets a Content-Type. It is removed first because
    // copy_forwarded_headers adds, and adding to an existing header would join both values into
    // one.
    relayed.headers().remove(web::http::header_names::content_type);
    copy_forwarded_headers(answer.headers(), relayed.headers());
    const auto origin = relayed.headers().find("Access-Control-Allow-Origin");
    if (origin != relayed.headers().end()) {
        std::string value = origin->second;
        // With or without the path "/".
        const auto same = [&value](std::string base) {
            if (boost::algorithm::iequals(value, base)) {
                return true;
            }
            if (!base.empty() && base.back() == '/') {
                base.pop_back();
            }
            return boost::algorithm::iequals(value, base);
        };
        if (same(clientBase) || same(agentBase)) {
            relayed.headers()["Access-Control-Allow-Origin"] =
                config.getHost() + ":" + std::to_string(config.getPort());
        }
    }
    return relayed;
}

// Answers the caller itself, so a handler has nothing left to send once this returns. A missing
// pin, a failed connection or an expired time-out leaves as an exception and is answered in the
// handler's catch block.
void send_to_agent(const config::VekConfig& config, std::uint32_t port, std::chrono::microseconds timeout,
                   const http_request& caller, http_request forwarded)
{
    web::http::client::http_client client = make_agent_client(port, timeout);
    // Query values may carry secrets: masked like every logged request line.
    FRAMEWORK_LOG(channel_core, logging::debug,
                  "Forwarding request to " << rest::logged_request_line(forwarded.method(),
                                                                        client.base_uri().to_string() +
                                                                            forwarded.request_uri().to_string()));
    // Holds the current thread until the agent answers or the client's time-out ends the wait;
    // get() rethrows a failure of the request.
    const http_response answer = client.request(forwarded).get();
    rest::send_response(caller, relay(config, client.base_uri().to_string(), agent_base_address(config, port), answer));
}

std::string path_and_query(const std::string& path, const http_request& caller)
{
    // The query is taken over in its encoded form: "v2/service" with "a=1" becomes
    // "v2/service?a=1", and an empty query adds no "?".
    const std::string query = caller.request_uri().query();
    return query.empty() ? path : path + "?" + query;
}

void decrypt_headers(const config::VekConfig& config, web::http::http_headers& headers)
{
    // Headers that are absent are skipped, so a request may carry none, one or both. A value that
    // cannot be decoded or decrypted raises and stops the forwarding.
    for (const char* name : encrypted_headers) {
        const auto found = headers.find(name);
        if (found == headers.end()) {
            continue;
        }
        std::string plain =
            security::VekSecurity::decrypt(config, framework::memory::ByteBuffer::fromBase64String(found->second));
        headers[name] = plain;
        // The header holds its own copy by now, so wiping the local string does not change what is
        // sent.
        framework::memory::secure_wipe(plain);
    }
}

}  // namespace

void copy_forwarded_headers(const web::http::http_headers& from, web::http::http_headers& to)
{
    for (const auto& [name, value] : from) {
        // Content-Type is not among the names held back, so it is copied as well; callers that set
        // another type have to remove it themselves.
        if (!is_connection_header(name)) {
            to.add(name, value);
        }
    }
}

bool is_connection_header(const std::string& name)
{
    static const std::array<const char*, 7> names{"Content-Length", "Transfer-Encoding", "Connection", "Keep-Alive",
                                                  "TE",             "Trailer",           "Upgrade"};
    // Header names do not depend on case, so "content-length" has to match "Content-Length".
    return std::any_of(names.begin(), names.end(),
                       [&name](const char* header) { return boost::algorithm::iequals(name, header); });
}

void handle_service_request(const VekRegistry& registry, const http_request& request, const AgentsManager& manager)
{
    const config::VekConfig& config = registry.getConfig();
    try {
        FRAMEWORK_LOG(channel_core, logging::debug, "Handling service request");
        // These are copies, so the table may change while the request is under way. If the agent's
        // pin has gone by then, make_agent_client raises and the caller gets that error.
        const std::vector<AgentInfo> agents = manager.getAgents(agent_type_t::service);
        if (agents.empty()) {
            rest::send_response(request, rest::make_failure_response(error_code_t::no_agents_registered, 412, config,
                                                                     request.headers()));
            return;
        }
        // Agents come in the order they were stored, so this is the one stored longest ago.
        const AgentInfo& agent = agents.front();
        std::chrono::microseconds timeout = forward_timeout(registry);
        std::string path = "v2/service";
        http_request forwarded(request.method());
        if (has_body(request)) {
            const std::string contentType = request.headers().content_type();
            if (boost::algorithm::iequals(contentType, json_content_type)) {
                const web::json::value body = request.extract_json().get();
                if (!body.is_object() || !body.has_field("type")) {
                    FRAMEWORK_THROW(framework::InvalidArgumentException(
                        "Invalid service request, no JSON type field found"));
                }
                // A "type" that is not a string makes as_string throw, which ends in the catch
                // block like the other invalid bodies.
                const std::string type = body.at("type").as_string();
                // The type becomes part of the path below, so it is checked against the fixed
                // words first; a value with "/" or ".." in it never gets that far.
                if (std::find(service_route_words.begin(), service_route_words.end(), type) ==
                    service_route_words.end()) {
                    FRAMEWORK_THROW(framework::InvalidArgumentException("Invalid service request type")
                                    << framework::tag<service_type_tag>(type));
                }
                path += "/" + type;
                // Only a JSON dialog request can lengthen the wait; the other bodies keep the
                // configured time-out.
                timeout = dialog_timeout(registry, body);
                forwarded.set_body(body);
            } else if (boost::algorithm::icontains(contentType, multipart_content_type)) {
                forwarded.set_body(body_bytes(request));
            } else {
                forwarded.set_body(body_bytes(request));
                // This type lasts only if the caller sent no Content-Type, because the header loop
                // below overwrites it.
                forwarded.headers().set_content_type(octet_stream_content_type);
            }
        }
        // The caller's headers replace the body's own, Content-Type included; the length and
        // framing stay those of the body sent.
        for (const auto& [name, value] : request.headers()) {
            if (!is_connection_header(name)) {
                forwarded.headers()[name] = value;
            }
        }
        forwarded.set_request_uri(web::uri(path_and_query(path, request)));
        send_to_agent(config, agent.port(), timeout, request, std::move(forwarded));
    } catch (const std::exception&) {
        rest::send_response(request, rest::make_response(config, request.headers(), std::current_exception()));
    }
}

// The segments must not be empty, since the first is read as the port and the rest as the route:
// {"5000", "a", "b"} goes to v2/a/b of the agent on port 5000.
void forward_request_to_agent(const VekRegistry& registry, const http_request& request,
                              const std::vector<std::string>& segments, const AgentsManager& manager)
{
    const config::VekConfig& config = registry.getConfig();
    try {
        FRAMEWORK_LOG(channel_core, logging::debug, "Handling forward request");
        const std::string& first = segments.front();
        // Only digits pass, so "-1", "+5000" and "5000x" are answered with 404 before std::stoul
        // could accept them. A number too large for unsigned long makes std::stoul throw and is
        // answered through the catch block.
        if (first.empty() ||
            !std::all_of(first.begin(), first.end(), [](unsigned char c) { return std::isdigit(c) != 0; })) {
            rest::send_response(request, rest::make_status_response(404, config, request.headers()));
            return;
        }
        const unsigned long port = std::stoul(first);
        const std::vector<AgentInfo> agents = manager.getAgents(agent_type_t::citrix);
        // The number is compared without being cut to 16 bits, so 70536 does not wrap round to
        // match an agent on port 5000.
        const auto agent = std::find_if(agents.begin(), agents.end(),
                                        [port](const AgentInfo& candidate) { return candidate.port() == port; });
        if (agent == agents.end()) {
            FRAMEWORK_LOG(channel_core, logging::error, "Agent with port " << port << " not found");
            FRAMEWORK_THROW(VekUnknownAgentException());
        }
        std::string path = "v2";
        for (std::size_t i = 1; i < segments.size(); ++i) {
            path += "/" + segments[i];
        }
        http_request forwarded(request.method());
        copy_forwarded_headers(request.headers(), forwarded.headers());
        // Works on the copied headers, so it has to follow the copy. It runs for every method, as
        // a request without a body can carry these headers too.
        decrypt_headers(config, forwarded.headers());
        if (has_body(request)) {
            const std::string contentType = request.headers().content_type();
            // The copied type is dropped so that each branch can set the one that fits the body it
            // sends.
            forwarded.headers().remove(web::http::header_names::content_type);
            if (boost::algorithm::icontains(contentType, json_content_type)) {
                web::json::value body = request.extract_json().get();
                // The encrypted "pin" is replaced by its plain text under the same key; other JSON
                // is sent on with its values unchanged.
                if (body.is_object() && body.has_field("pin")) {
                    std::string pin = security::decrypt_pin(config, body.at("pin"));
                    body["pin"] = web::json::value::string(pin);
                    framework::memory::secure_wipe(pin);
                }
                forwarded.set_body(body);
            } else if (boost::algorithm::icontains(contentType, multipart_content_type)) {
                forwarded.set_body(body_bytes(request));
                // The full value is put back because it carries the boundary parameter, without
                // which the agent could not split the parts.
                forwarded.headers().set_content_type(contentType);
            } else {
                forwarded.set_body(body_bytes(request));
                forwarded.headers().set_content_type(octet_stream_content_type);
            }
        }
        forwarded.set_request_uri(web::uri(path_and_query(path, request)));
        send_to_agent(config, agent->port(), forward_timeout(registry), request, std::move(forwarded));
    } catch (const std::exception&) {
        rest::send_response(request, rest::make_response(config, request.headers(), std::current_exception()));
    }
}

}  // namespace orv::vek::agent
