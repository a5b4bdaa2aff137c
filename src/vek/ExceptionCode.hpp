#pragma once

#include "vek/ErrorCode.hpp"

#include <exception>

namespace orv::vek {

// The code an exception of the service's own family answers: its most derived class
// decides (a JwtException its own code). Anything else, a plain VekException included,
// gives internal_error; the error mapping of the REST layer tries the other libraries'
// families (reader, framework, JSON, HTTP) before it falls back to this.
error_code_t error_code_of(const std::exception& exception);

}  // namespace orv::vek
