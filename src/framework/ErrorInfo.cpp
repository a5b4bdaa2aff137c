/*
 * Renders tag values as text, one overload per value type that std::to_string cannot serve as
 * wanted.
 */
#include "framework/ErrorInfo.hpp"

#include <sstream>

namespace framework {

std::string tag_value_text(const std::string& value)
{
    return value;
}

std::string tag_value_text(const char* value)
{
    return value ? std::string(value) : std::string();
}

// A char prints as a number, and signed char keeps it equal on all platforms: 0xFF gives -1.
std::string tag_value_text(char value)
{
    return std::to_string(static_cast<int>(static_cast<signed char>(value)));
}

std::string tag_value_text(const std::error_code& value)
{
    std::ostringstream text;
    text << value;
    return text.str();
}

std::string tag_value_text(const throw_location_& value)
{
    std::ostringstream text;
    text << value.function << " [" << value.file << ":" << value.line << "]";
    return text.str();
}

}  // namespace framework
