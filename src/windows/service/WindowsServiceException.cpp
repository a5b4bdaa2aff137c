/*
 * Carries a std::error_code through the exception and attaches its message as a tag.
 */
#include "windows/service/WindowsServiceException.hpp"

#include <cerrno>
#include <utility>

namespace windows::service {

WindowsServiceException::WindowsServiceException(const char* message, std::error_code code,
                                                 std::exception_ptr nested)
    : framework::logic_exception(message, std::move(nested)), code_(code)
{
    *this << framework::tag<service_error_code_>(code.message());
}

std::error_code last_system_error() noexcept
{
    // Must be read straight after the failed call, since a later call may overwrite errno.
    return {errno, std::system_category()};
}

}  // namespace windows::service
