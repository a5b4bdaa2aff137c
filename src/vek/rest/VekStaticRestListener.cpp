/*
 * Serves a fixed table of routes and turns each request into exactly one answer. The call operator
 * wraps dispatch, which checks the path, then the method, then the consent, and only then runs the
 * handler; whatever is thrown on the way is turned into an error answer by the operator.
 * Configuration and table are copied in at construction and only read afterwards, so concurrent
 * calls need no lock.
 */
#include "vek/rest/VekStaticRestListener.hpp"

#include "framework/logging/Log.hpp"
#include "vek/consent/VekConsent.hpp"
#include "vek/rest/RouteTable.hpp"
#include "vek/rest/SecretMask.hpp"
#include "vek/rest/VekRestUtils.hpp"

#include <algorithm>
#include <exception>

namespace orv::vek::rest {
namespace {

namespace logging = framework::logging;

// 404 and 405 carry neither headers nor a body: nothing tells a page of another origin what
// exists here.
HttpResponse bare(HttpResponse::status_code_t status)
{
    return HttpResponse(status, web::http::http_headers());
}

}  // namespace

StaticRestListener::StaticRestListener(const config::VekConfig& config, std::vector<RequestHandlerEntry> routes)
    : config_(config), routes_(std::move(routes))
{
    // Checks the member, since the parameter has been moved from. With duplicates, dispatch would
    // only ever reach the first of two equal routes.
    check_no_duplicate_routes(routes_);
}

std::vector<utility::string_t> StaticRestListener::allowed_methods() const
{
    return allowed_route_methods(routes_);
}

HttpResponse StaticRestListener::operator()(const HttpRequest& request) const noexcept
{
    // Two levels are needed because an exception thrown inside a catch clause is not caught by the
    // clauses beside it. As the operator is noexcept, one that escaped would end the process.
    try {
        try {
            return dispatch(request);
        } catch (const std::exception&) {
            return make_response(config_, request.headers(), std::current_exception());
        } catch (...) {
            FRAMEWORK_LOG(logging::channel_core, logging::error, "A route raised something that is no exception");
            return make_failure_response(error_code_t::internal_error, 412, config_, request.headers());
        }
    } catch (...) {
        // Building the error answer failed too (no memory): an empty internal error.
        return bare(500);
    }
}

HttpResponse StaticRestListener::dispatch(const HttpRequest& request) const
{
    FRAMEWORK_LOG(logging::channel_core, logging::full, request_log_text(request));
    const std::string path = request.relativeUri().path();
    // Routes are stored without the leading slash: "list-types" matches "/list-types" and ""
    // matches "/". The query is not part of path().
    const auto matches = [&](const RequestHandlerEntry& route) { return "/" + std::get<0>(route) == path; };
    if (std::none_of(routes_.begin(), routes_.end(), matches)) {
        FRAMEWORK_LOG(logging::channel_core, logging::debug,
                      "URL \"" << path << "\" not registered ==> returning not found");
        return bare(404);
    }
    // A route registered for OPTIONS is found here, so it replaces the built-in pre-flight answer
    // and goes through the consent check like other routes.
    const auto found = std::find_if(routes_.begin(), routes_.end(), [&](const RequestHandlerEntry& route) {
        return matches(route) && std::get<1>(route) == request.method();
    });
    if (found == routes_.end()) {
        if (request.method() != options_method) {
            FRAMEWORK_LOG(logging::channel_core, logging::debug,
                          "Method \"" << request.method() << "\" on URL \"" << path
                                      << "\" not registered ==> returning not allowed");
            return bare(405);
        }
        FRAMEWORK_LOG(logging::channel_core, logging::debug, "Handling an OPTIONS call for URL \"" << path << "\"");
        // Lists the methods of the whole table, not just those of this path. It returns before the
        // consent check, so a pre-flight needs no consent.
        return make_options_response(allowed_methods(), config_, request.headers());
    }
    if (!consent::VekConsent::hasConsent(config_, request.headers(), config_.getContainerName())) {
        FRAMEWORK_LOG(logging::channel_core, logging::warning, "No valid consent found, request not allowed");
        return make_status_response(401, config_, request.headers());
    }
    return std::get<2>(*found)(config_, request);
}

}  // namespace orv::vek::rest
