/*
 * Converts the CORS and cache header values to JSON text and back. The reader takes each value
 * separately and falls back to its default, so a partial object is enough, and it then builds the
 * result through the four-argument constructor.
 */
#include "vek/config/VekNetworkConfig.hpp"

#include <cpprest/json.h>

#include <utility>

namespace orv::vek::config {
namespace {

// Shared by the writer and the reader; a changed key would make texts written earlier fall back to
// the default for that value.
constexpr char allow_origin_key[] = "access_control_allow_origin";
constexpr char allow_credentials_key[] = "access_control_allow_credentials";
constexpr char allow_headers_key[] = "access_control_allow_headers";
constexpr char cache_control_key[] = "cache_control";

// Only an absent key gives the fallback. A key that is present with an empty string yields the
// empty string, so {"cache_control":""} clears that value while {} keeps the default. A present
// null is not treated as absent: as_string raises for it.
std::string member_or(const web::json::value& json, const char* key, const char* fallback)
{
    if (json.is_object() && json.has_field(key)) {
        return json.at(key).as_string();
    }
    return fallback;
}

}  // namespace

// All four parameters are strings, so the compiler cannot notice swapped arguments; keep the order
// of the declaration.
VekNetworkConfig::VekNetworkConfig(std::string allowOrigin, std::string allowCredentials, std::string allowHeaders,
                                   std::string cacheControl)
    : access_control_allow_origin(std::move(allowOrigin)),
      access_control_allow_credentials(std::move(allowCredentials)),
      access_control_allow_headers(std::move(allowHeaders)),
      cache_control(std::move(cacheControl))
{
}

void VekNetworkConfig::setAccessControlAllowHeaders(std::string headers)
{
    access_control_allow_headers = std::move(headers);
}

std::string network_config_to_json(const VekNetworkConfig& network)
{
    web::json::value json = web::json::value::object();
    json[allow_origin_key] = web::json::value::string(network.access_control_allow_origin);
    json[allow_credentials_key] = web::json::value::string(network.access_control_allow_credentials);
    json[allow_headers_key] = web::json::value::string(network.access_control_allow_headers);
    json[cache_control_key] = web::json::value::string(network.cache_control);
    return json.serialize();
}

VekNetworkConfig network_config_from_json(const std::string& text)
{
    const web::json::value json = web::json::value::parse(text);
    std::string allowOrigin = member_or(json, allow_origin_key, default_access_control_allow_origin);
    std::string allowCredentials = member_or(json, allow_credentials_key, default_access_control_allow_credentials);
    std::string allowHeaders = member_or(json, allow_headers_key, default_access_control_allow_headers);
    std::string cacheControl = member_or(json, cache_control_key, default_cache_control);
    // Same order as the constructor's parameters: origin, credentials, headers, cache control.
    return VekNetworkConfig(std::move(allowOrigin), std::move(allowCredentials), std::move(allowHeaders),
                            std::move(cacheControl));
}

}  // namespace orv::vek::config
