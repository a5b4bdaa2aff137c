#pragma once

#include "framework/BasicException.hpp"

#include <exception>
#include <system_error>

namespace windows::service {

// The text of the error code of a WindowsServiceException.
struct service_error_code_ {};

// A failure of the service wrapper; its error code's value is the program's exit code.
class WindowsServiceException : public framework::logic_exception {
public:
    WindowsServiceException(const char* message, std::error_code code, std::exception_ptr nested = nullptr);

    const std::error_code& code() const noexcept { return code_; }

private:
    std::error_code code_;
};

// errno of the calling thread in the system category.
std::error_code last_system_error() noexcept;

}  // namespace windows::service
