/*
 * Converts the consent settings to JSON text and back, keeping the containers in their order and
 * without checking or merging duplicates.
 */
#include "vek/config/VekConsentConfig.hpp"

#include <cpprest/json.h>

namespace orv::vek::config {

std::string consent_config_to_json(const VekConsentConfig& consent)
{
    std::vector<web::json::value> containers;
    containers.reserve(consent.containers.size());
    for (const std::string& container : consent.containers) {
        containers.push_back(web::json::value::string(container));
    }
    web::json::value json = web::json::value::object();
    json["containers"] = web::json::value::array(std::move(containers));
    json["enabled"] = web::json::value::boolean(consent.enabled);
    return json.serialize();
}

VekConsentConfig consent_config_from_json(const std::string& text)
{
    const web::json::value json = web::json::value::parse(text);
    VekConsentConfig consent;
    // Read without a has_field test, so settings without this key are refused instead of silently
    // counting as disabled.
    consent.enabled = json.at("enabled").as_bool();
    // Without this key the list stays empty, and then no container needs a consent even when
    // enabled is true.
    if (json.has_field("containers")) {
        for (const web::json::value& container : json.at("containers").as_array()) {
            consent.containers.push_back(container.as_string());
        }
    }
    return consent;
}

}  // namespace orv::vek::config
