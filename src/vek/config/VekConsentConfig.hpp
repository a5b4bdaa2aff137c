#pragma once

#include <string>
#include <vector>

namespace orv::vek::config {

// The consent gate's settings: when enabled, requests to the listed containers need a
// consent; an entry "all" (any letter case) stands for every container.
struct VekConsentConfig {
    bool enabled = false;
    std::vector<std::string> containers;
};

// Compact JSON text {"containers":[...],"enabled":...}.
std::string consent_config_to_json(const VekConsentConfig& consent);
// "enabled" is required (a missing key raises web::json::json_exception "Key not found");
// "containers" is optional, an array of strings.
VekConsentConfig consent_config_from_json(const std::string& text);

}  // namespace orv::vek::config
