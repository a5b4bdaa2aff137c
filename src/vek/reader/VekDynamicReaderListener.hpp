#pragma once

#include "vek/config/VekConfig.hpp"
#include "vek/rest/HttpRequest.hpp"
#include "vek/rest/HttpResponse.hpp"

#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace orv::vek::reader {

// The operation of a route, given the reader's name as the reader library lists it.
using ReaderHandler =
    std::function<rest::HttpResponse(const config::VekConfig&, const rest::HttpRequest&, const std::string&)>;

// One route: the operation path after the reader id, without leading slash ("address",
// "certificates/rrn", "" for the reader's own address), the HTTP method and the operation.
using ReaderRoute = std::tuple<utility::string_t, utility::string_t, ReaderHandler>;

// The route table of a card plug-in whose operations live under a reader's address: the first
// path segment names the reader by its identifier (make_reader_id), the rest the operation.
// Answers a bare 404 for an unknown reader or path, the pre-flight answer and 405 itself,
// checks consent for the container (401), and answers any exception with the error body.
// Called on several threads at once; the table is fixed at construction.
class DynamicReaderListener {
public:
    // Two routes of equal path and method (letter case counts) raise
    // framework::InvalidArgumentException.
    DynamicReaderListener(const config::VekConfig& config, std::vector<ReaderRoute> routes);

    rest::HttpResponse operator()(const rest::HttpRequest& request) const noexcept;

private:
    rest::HttpResponse dispatch(const rest::HttpRequest& request) const;
    bool hasConsentForContainer(const rest::HttpRequest& request) const;

    config::VekConfig config_;
    std::vector<ReaderRoute> routes_;
};

}  // namespace orv::vek::reader
