/*
 * Converts one CORS entry to and from JSON text, with the same two keys both ways so that fromJson
 * reads back what toJson writes.
 */
#include "vek/container/CorsConfig.hpp"

#include <cpprest/json.h>

namespace orv::vek::container {

std::string CorsConfig::toJson() const
{
    std::vector<web::json::value> origins;
    origins.reserve(allowedOrigins.size());
    for (const std::string& origin : allowedOrigins) {
        origins.push_back(web::json::value::string(origin));
    }
    web::json::value json = web::json::value::object();
    json["allowedOrigins"] = web::json::value::array(std::move(origins));
    json["id"] = web::json::value::string(id);
    return json.serialize();
}

CorsConfig CorsConfig::fromJson(const std::string& text)
{
    const web::json::value json = web::json::value::parse(text);
    CorsConfig entry;
    entry.id = json.at("id").as_string();
    // Origins are copied in order, duplicates included; an empty array gives an empty list, and an
    // element that is not a string raises.
    for (const web::json::value& origin : json.at("allowedOrigins").as_array()) {
        entry.allowedOrigins.push_back(origin.as_string());
    }
    return entry;
}

}  // namespace orv::vek::container
