/*
 * Keeps the code beside a pointer to its category, and attaches the category's text for that code
 * as a tag.
 */
#include "windows/http/HttpException.hpp"

#include <exception>

namespace windows::http {

HttpException::HttpException(const char* message, std::int32_t code, const std::error_category& category)
    : framework::logic_exception(message, std::current_exception()), code_(code), category_(&category)
{
    *this << framework::tag<service_error_code_>(category.message(code));
}

}  // namespace windows::http
