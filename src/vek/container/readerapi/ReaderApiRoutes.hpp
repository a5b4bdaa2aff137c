#pragma once

#include "vek/container/readerapi/SessionManager.hpp"
#include "vek/reader/VekDynamicReaderListener.hpp"

#include <optional>
#include <string>
#include <vector>

namespace orv::vek::container::readerapi {

// The optional "session-id" of a request: the value of the only parameter allowed, not
// decoded; another parameter, or more than one (the same key twice included), raise
// framework::InvalidArgumentException (801).
std::optional<std::string> parse_session_id_parameter(const web::uri& requestUri);

// The page a request comes from: its origin and X-Authentication-Token, each empty when absent.
SessionOwner session_owner(const rest::HttpRequest& request);

// The container's routes, each bound to the manager, which must outlive them.
std::vector<reader::ReaderRoute> make_readerapi_routes(const SessionManager& sessions);

}  // namespace orv::vek::container::readerapi
