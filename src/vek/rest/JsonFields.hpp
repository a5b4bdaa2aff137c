#pragma once

#include <cpprest/json.h>

#include <cstdint>
#include <string>

// Reading the members of a request body the way every serializer does: a member is looked up
// first (a value that is not an object has none), then read as its type, where the JSON
// library raises web::json::json_exception for another type.

namespace orv::vek::rest {

// The member, or nullptr when it is absent or `object` is not an object.
const web::json::value* find_field(const web::json::value& object, const std::string& key);

// The member; when it is absent logs at error "JSON field "<key>" not found in input data" and
// raises framework::InvalidArgumentException "A required parameter is missing.".
const web::json::value& required_field(const web::json::value& object, const std::string& key);

// A number as an unsigned 32-bit count, a fraction truncated toward zero; a negative number or
// one beyond the range raises framework::InvalidArgumentException "Invalid number <key>".
std::uint32_t to_uint32(const web::json::value& number, const std::string& key);

// The optional members read with their default.
std::string string_field_or(const web::json::value& object, const std::string& key, const std::string& fallback);
std::uint32_t uint32_field_or(const web::json::value& object, const std::string& key, std::uint32_t fallback);

}  // namespace orv::vek::rest
