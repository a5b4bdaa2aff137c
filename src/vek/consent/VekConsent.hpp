#pragma once

#include "vek/consent/VekConsentData.hpp"

#include <cpprest/http_headers.h>

#include <string>

namespace orv::vek::config {
class VekConfig;
struct VekConsentConfig;
}  // namespace orv::vek::config

namespace orv::vek::consent {

// True when requests for `container` need a consent: the gate is enabled, the name is not
// empty, and an entry of the settings equals it or "all" (letter case ignored).
bool consent_required(const config::VekConsentConfig& settings, const std::string& container);

// The consent gate and the grant. A page is its normalised origin together with its
// X-Authentication-Token value; nothing is cached, every call reads the consent file.
class VekConsent {
public:
    // True when the request may proceed: no consent is required, or the first stored consent of
    // the page for the container (or "all") holds through today (UTC). Raises for a missing
    // origin or a missing or bad token when a consent is required.
    static bool hasConsent(const config::VekConfig& config, const web::http::http_headers& headers,
                           const std::string& container);

    // Stores or renews the page's consent for data.type unless one already holds; through the
    // end of today plus data.days, or without end for 0 days. Negative days raise
    // framework::InvalidArgumentException and store nothing.
    static void grantConsent(const config::VekConfig& config, const web::http::http_headers& headers,
                             const VekConsentData& data);

    // The page's lasting consent for every container ("all", without end), given to a page
    // that proved to be the user's (by the user's hashed name or the session's clipboard);
    // nothing is stored when it holds already.
    static void grantAllConsent(const config::VekConfig& config, const web::http::http_headers& headers);
};

}  // namespace orv::vek::consent
