#pragma once

#include "vek/config/VekConfig.hpp"
#include "vek/reader/VekDynamicReaderListener.hpp"
#include "vek/rest/HttpRequest.hpp"
#include "vek/rest/HttpResponse.hpp"

#include <cpprest/base_uri.h>

#include <string>
#include <vector>

namespace orv::vek::plugin::beid {

// The sixteen routes under a reader's address: "" and "certificates" (GET, the "filter"
// words), the documents and certificates one by one (GET), "sign" and "authenticate" (GET the
// algorithms, POST a signature) and "verify-pin" (POST).
std::vector<reader::ReaderRoute> create_routes();

// The filter words of a request: the one allowed parameter "filter" split at every ",", empty
// words kept; none without a query. Any other parameter, or a second one, raises
// framework::InvalidArgumentException after logging them.
std::vector<std::string> parse_query_parameters(const web::uri& requestUri);

// The eID container's plug-in object: a Belgian eID card in any reader, its documents and
// certificates, its signatures and PIN. Holds nothing besides its listener; requests run on
// several threads at once.
class BelgiumEidPlugin {
public:
    explicit BelgiumEidPlugin(const config::VekConfig& config);

    const char* id() const { return "beid"; }
    const char* name() const { return "BelgiumEid"; }
    const char* version() const { return "2.1.1"; }

    rest::HttpResponse handle_http_request(const rest::HttpRequest& request) const;

private:
    reader::DynamicReaderListener listener_;
};

}  // namespace orv::vek::plugin::beid
