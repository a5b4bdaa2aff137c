#pragma once

#include <string>
#include <vector>

namespace orv::vek::container {

// One CORS entry of a container: the origins allowed to call it under an identifier (a
// context token, or "default").
struct CorsConfig {
    std::string id;
    std::vector<std::string> allowedOrigins;

    // Compact JSON text {"allowedOrigins":[...],"id":...}.
    std::string toJson() const;
    // Both keys are required (web::json::json_exception "Key not found"), "id" a string and
    // "allowedOrigins" an array of strings.
    static CorsConfig fromJson(const std::string& text);
};

}  // namespace orv::vek::container
