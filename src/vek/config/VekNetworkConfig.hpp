#pragma once

#include <string>

namespace orv::vek::config {

inline constexpr char default_access_control_allow_origin[] = "";
inline constexpr char default_access_control_allow_credentials[] = "true";
inline constexpr char default_access_control_allow_headers[] =
    "Accept,Accept-Version,Content-Length,Content-MD5,Content-Type,Date,apikey,Authorization,X-Consumer-JWT,"
    "X-Consumer-Username,X-Authentication-Token,X-Encrypted-Pin,X-Encrypted-Can,X-Language-Code";
inline constexpr char default_cache_control[] = "no-cache, no-store, must-revalidate";
// The origin answered when none can be named, and, in a container's list of allowed
// origins, the entry that matches every origin.
inline constexpr char wildcard_origin[] = "*";

// The CORS and cache values every answer of the process carries (UTF-8). An empty
// access_control_allow_origin means the header is not sent.
struct VekNetworkConfig {
    std::string access_control_allow_origin = default_access_control_allow_origin;
    std::string access_control_allow_credentials = default_access_control_allow_credentials;
    std::string access_control_allow_headers = default_access_control_allow_headers;
    std::string cache_control = default_cache_control;

    VekNetworkConfig() = default;
    VekNetworkConfig(std::string allowOrigin, std::string allowCredentials, std::string allowHeaders,
                     std::string cacheControl);

    void setAccessControlAllowHeaders(std::string headers);
};

// Compact JSON text with the four field names as keys.
std::string network_config_to_json(const VekNetworkConfig& network);
// Reads the four keys of an object, each optional (a missing key keeps its default; a value
// that is not an object gives the defaults). Text that is not JSON, or a member that is not
// a string, raises web::json::json_exception.
VekNetworkConfig network_config_from_json(const std::string& text);

}  // namespace orv::vek::config
