#pragma once

#include "vek/ErrorCode.hpp"
#include "vek/VekException.hpp"

#include <exception>
#include <utility>

namespace orv::vek::security {

// A rejected administration token; unlike the rest of the family it carries the code its
// answer reports (one of the 200 range), copied with the exception.
class JwtException : public VekException {
public:
    JwtException(const char* message, error_code_t code, std::exception_ptr nested = nullptr)
        : VekException(message, std::move(nested)), code_(code)
    {
    }

    error_code_t code() const noexcept { return code_; }

private:
    error_code_t code_;
};

}  // namespace orv::vek::security
