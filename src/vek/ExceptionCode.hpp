#pragma once

#include "vek/ErrorCode.hpp"

#include <exception>

namespace orv::vek {

// The code an exception of the service's own family answers: its most derived class
// decides (a JwtException its own code). Anything else, a plain VekException included,
// gives internal_error; the error mapping of the REST layer tries the other libraries'
// families (reader, framework, JSON, HTTP) before it falls back to this.
error_code_t error_code_of(const std::exception& exception);

// One clause of an exception-to-code table: a table is tried in order and the first clause
// whose class the exception is (is_exception_of<E>) gives the code.
struct ExceptionClause {
    bool (*matches)(const std::exception&);
    error_code_t code;
};

template <class E>
bool is_exception_of(const std::exception& exception)
{
    return dynamic_cast<const E*>(&exception) != nullptr;
}

}  // namespace orv::vek
