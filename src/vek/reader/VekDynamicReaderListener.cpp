#include "vek/reader/VekDynamicReaderListener.hpp"

#include "framework/logging/Log.hpp"
#include "vek/consent/VekConsent.hpp"
#include "vek/reader/ReaderId.hpp"
#include "vek/rest/RouteTable.hpp"
#include "vek/rest/SecretMask.hpp"
#include "vek/rest/VekRestUtils.hpp"

#include <algorithm>

namespace orv::vek::reader {
namespace {

namespace logging = framework::logging;

constexpr char reader_container[] = "reader";

std::vector<std::string> path_segments(const std::string& path)
{
    std::vector<std::string> segments;
    std::string::size_type start = 0;
    while (start <= path.size()) {
        const auto end = std::min(path.find('/', start), path.size());
        if (end > start) {
            segments.push_back(path.substr(start, end - start));
        }
        start = end + 1;
    }
    return segments;
}

// A 404 without headers or body: nothing tells a page of another origin what exists here.
rest::HttpResponse bare_not_found()
{
    return rest::HttpResponse(404, web::http::http_headers());
}

}  // namespace

DynamicReaderListener::DynamicReaderListener(const config::VekConfig& config, std::vector<ReaderRoute> routes)
    : config_(config), routes_(std::move(routes))
{
    rest::check_no_duplicate_routes(routes_);
}

rest::HttpResponse DynamicReaderListener::operator()(const rest::HttpRequest& request) const noexcept
{
    try {
        return dispatch(request);
    } catch (const std::exception&) {
        return rest::make_response(config_, request.headers(), std::current_exception());
    } catch (...) {
        FRAMEWORK_LOG(logging::channel_core, logging::error, "A reader route raised something that is no exception");
        return rest::make_failure_response(error_code_t::internal_error, 412, config_, request.headers());
    }
}

rest::HttpResponse DynamicReaderListener::dispatch(const rest::HttpRequest& request) const
{
    FRAMEWORK_LOG(logging::channel_core, logging::full, rest::request_log_text(request));
    const std::string path = request.relativeUri().path();
    const std::vector<std::string> segments = path_segments(path);
    if (segments.empty()) {
        FRAMEWORK_LOG(logging::channel_core, logging::debug,
                      "Reader ID not present in URL: " << request.requestUri().to_string()
                                                        << " ==> returning not found");
        return bare_not_found();
    }
    const std::string& readerId = segments.front();
    const auto readerName = find_reader_name(readerId);
    if (!readerName) {
        FRAMEWORK_LOG(logging::channel_core, logging::debug,
                      "Reader \"" << readerId << "\" not found ==> returning not found");
        return bare_not_found();
    }

    std::vector<const ReaderRoute*> candidates;
    for (const ReaderRoute& route : routes_) {
        const utility::string_t& routePath = std::get<0>(route);
        if ("/" + readerId + (routePath.empty() ? "" : "/" + routePath) == path) {
            candidates.push_back(&route);
        }
    }
    if (candidates.empty()) {
        FRAMEWORK_LOG(logging::channel_core, logging::debug,
                      "URL \"" << path << "\" not registered ==> returning not found");
        return bare_not_found();
    }
    const auto found = std::find_if(candidates.begin(), candidates.end(), [&](const ReaderRoute* route) {
        return std::get<1>(*route) == request.method();
    });
    if (found == candidates.end()) {
        if (request.method() == rest::options_method) {
            FRAMEWORK_LOG(logging::channel_core, logging::debug, "Handling an OPTIONS call for URL \"" << path << "\"");
            return rest::make_options_response(rest::allowed_route_methods(routes_), config_, request.headers());
        }
        FRAMEWORK_LOG(logging::channel_core, logging::debug,
                      "Method \"" << request.method() << "\" on URL \"" << path
                                  << "\" not registered ==> returning not allowed");
        return rest::make_status_response(405, config_, request.headers());
    }
    if (!hasConsentForContainer(request)) {
        FRAMEWORK_LOG(logging::channel_core, logging::warning, "No valid consent found, request not allowed");
        return rest::make_status_response(401, config_, request.headers());
    }
    return std::get<2>(**found)(config_, request, *readerName);
}

// A container not listed in the consent settings is checked as "reader", the built-in reader
// routes' own name.
bool DynamicReaderListener::hasConsentForContainer(const rest::HttpRequest& request) const
{
    std::string name = config_.getContainerName();
    if (name.empty()) {
        name = reader_container;
    } else if (consent::consent_required(config_.getConsentConfig(), name)) {
        FRAMEWORK_LOG(logging::channel_core, logging::debug, "Consent enabled for container " << name);
    } else {
        name = reader_container;
    }
    return consent::VekConsent::hasConsent(config_, request.headers(), name);
}

}  // namespace orv::vek::reader
