#pragma once

#include <cpprest/base_uri.h>

#include <optional>

namespace orv::vek::reader {

// The reader list's filter: nothing without a query, the value of a single "card-inserted"
// parameter ("true" or "false", exact). Any other query raises
// framework::InvalidArgumentException after logging the parameters.
std::optional<bool> extractCardInsertedFromQueryParameters(const web::uri& uri);

}  // namespace orv::vek::reader
