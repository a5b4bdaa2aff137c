/*
 * Looks up members of a JSON object and reads them as text or 32-bit counts. The other lookups go
 * through find_field, and the count with a default is converted by to_uint32.
 */
#include "vek/rest/JsonFields.hpp"

#include "framework/BasicException.hpp"
#include "framework/logging/Log.hpp"

#include <cmath>
#include <limits>

namespace orv::vek::rest {

namespace logging = framework::logging;

// The pointer refers into `object`, so it is good only while that value lives unchanged.
const web::json::value* find_field(const web::json::value& object, const std::string& key)
{
    if (!object.is_object()) {
        return nullptr;
    }
    const auto& members = object.as_object();
    const auto found = members.find(key);
    return found == members.end() ? nullptr : &found->second;
}

const web::json::value& required_field(const web::json::value& object, const std::string& key)
{
    if (const web::json::value* field = find_field(object, key)) {
        return *field;
    }
    FRAMEWORK_LOG(logging::channel_core, logging::error, "JSON field \"" << key << "\" not found in input data");
    FRAMEWORK_THROW(framework::InvalidArgumentException("A required parameter is missing."));
}

std::uint32_t to_uint32(const web::json::value& number, const std::string& key)
{
    const double value = std::trunc(number.as_double());
    // -0.5 truncates to zero and passes, while -1 and 4294967296 are refused. The negated test
    // also refuses NaN, and it must precede the cast, which is undefined out of range.
    if (!(value >= 0 && value <= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))) {
        FRAMEWORK_THROW(framework::InvalidArgumentException("Invalid number " + key));
    }
    return static_cast<std::uint32_t>(value);
}

std::string string_field_or(const web::json::value& object, const std::string& key, const std::string& fallback)
{
    const web::json::value* field = find_field(object, key);
    // A member that is present but null is still found, so as_string raises instead of the
    // fallback being used.
    return field ? field->as_string() : fallback;
}

std::uint32_t uint32_field_or(const web::json::value& object, const std::string& key, std::uint32_t fallback)
{
    const web::json::value* field = find_field(object, key);
    return field ? to_uint32(*field, key) : fallback;
}

}  // namespace orv::vek::rest
