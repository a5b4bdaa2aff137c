#pragma once

#include <cpprest/http_msg.h>

#include <string>
#include <vector>

namespace orv::vek {
class VekRegistry;
}

namespace orv::vek::agent {

class AgentsManager;

// The routes of the service's dialog words (the normal-mode agent's service plug-in): the only
// values of "type" that v2/agent/service sends on.
extern const std::vector<std::string> service_route_words;

// v2/agent/service: the dialog request to the first normal-mode agent, at v2/service/<type>.
void handle_service_request(const VekRegistry& registry, const web::http::http_request& request,
                            const AgentsManager& manager);

// v2/agent/<port>/...: any route of the shared-desktop agent on that port, below its v2.
void forward_request_to_agent(const VekRegistry& registry, const web::http::http_request& request,
                              const std::vector<std::string>& segments, const AgentsManager& manager);

// Whether a header is one that a forwarded request or answer must not carry over: its body
// length and framing are its own, and hop-by-hop headers belong to one connection.
bool is_connection_header(const std::string& name);
// Adds the caller's headers but those to `to`.
void copy_forwarded_headers(const web::http::http_headers& from, web::http::http_headers& to);

}  // namespace orv::vek::agent
