#pragma once

#include "vek/config/VekConfig.hpp"
#include "vek/reader/VekDynamicReaderListener.hpp"
#include "vek/rest/HttpRequest.hpp"
#include "vek/rest/HttpResponse.hpp"

#include <vector>

namespace orv::vek::plugin::emv {

// The routes under a reader's address: "" (GET, the "filter" words), "applications" and
// "application-data" (GET), "icc-public-key-certificate", "issuer-public-key-certificate" and
// "verify-pin" (POST, JSON bodies).
std::vector<reader::ReaderRoute> create_routes();

// The EMV container's plug-in object: a payment card in any reader, its applications, data and
// certificates, and its PIN. Holds no state besides its listener; requests run on several
// threads at once.
class EmvPlugin {
public:
    explicit EmvPlugin(const config::VekConfig& config);

    const char* id() const { return "emv"; }
    const char* name() const { return "Emv"; }
    const char* version() const { return "2.1.0"; }

    rest::HttpResponse handle_http_request(const rest::HttpRequest& request) const;

private:
    reader::DynamicReaderListener listener_;
};

}  // namespace orv::vek::plugin::emv
