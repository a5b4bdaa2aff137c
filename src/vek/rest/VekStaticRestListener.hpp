#pragma once

#include "vek/config/VekConfig.hpp"
#include "vek/rest/HttpRequest.hpp"
#include "vek/rest/HttpResponse.hpp"

#include <functional>
#include <tuple>
#include <vector>

namespace orv::vek::rest {

using StaticHandler = std::function<HttpResponse(const config::VekConfig&, const HttpRequest&)>;

// One route: its path without leading slash ("list-types"; "" for the root), the HTTP method
// and the operation.
using RequestHandlerEntry = std::tuple<utility::string_t, utility::string_t, StaticHandler>;

// The route table of a container whose routes do not depend on a reader. Paths and methods
// match exactly (letter case and slashes count). A path it does not serve gets a bare 404, a
// method it does not serve a bare 405, OPTIONS the pre-flight answer; then the consent check
// for the configuration's container (401 with the CORS headers), then the handler. Every
// failure becomes an answer. Called on several threads at once; nothing changes after
// construction.
class StaticRestListener {
public:
    // Two routes of equal path and method raise framework::InvalidArgumentException.
    StaticRestListener(const config::VekConfig& config, std::vector<RequestHandlerEntry> routes);

    HttpResponse operator()(const HttpRequest& request) const noexcept;

    // "OPTIONS" and every route's method, sorted, each once.
    std::vector<utility::string_t> allowed_methods() const;

private:
    HttpResponse dispatch(const HttpRequest& request) const;

    config::VekConfig config_;
    std::vector<RequestHandlerEntry> routes_;
};

}  // namespace orv::vek::rest
