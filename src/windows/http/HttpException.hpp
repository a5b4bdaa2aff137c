#pragma once

#include "framework/BasicException.hpp"

#include <cstdint>
#include <system_error>

namespace windows::http {

// Tag of the system's text for the code.
struct service_error_code_ {};

// A failed change or lookup of the TLS bindings; the code is an errno value.
class HttpException : public framework::logic_exception {
public:
    // Nests the exception being handled, if any.
    HttpException(const char* message, std::int32_t code, const std::error_category& category = std::system_category());
    HttpException(const HttpException& other) = default;

    std::int32_t code() const noexcept { return code_; }
    const std::error_category& category() const noexcept { return *category_; }

private:
    std::int32_t code_;
    const std::error_category* category_;
};

}  // namespace windows::http
