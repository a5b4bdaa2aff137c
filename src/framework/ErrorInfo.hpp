#pragma once

#include <string>
#include <system_error>
#include <type_traits>

namespace framework {

// Couples a tag type (an empty struct named after what it carries) with a value.
template <class Tag, class Value>
struct error_info {
    Value value;
};

template <class Tag, class Value>
error_info<Tag, std::decay_t<Value>> tag(Value&& value)
{
    return error_info<Tag, std::decay_t<Value>>{std::forward<Value>(value)};
}

// The throw location, attached last at every throw site.
struct throw_location_ {
    int line;
    const char* file;
    const char* function;
};

// Text of a tag value by value type.
std::string tag_value_text(const std::string& value);
std::string tag_value_text(const char* value);
std::string tag_value_text(char value);
std::string tag_value_text(const std::error_code& value);
std::string tag_value_text(const throw_location_& value);

template <class Integer, std::enable_if_t<std::is_integral_v<Integer>, int> = 0>
std::string tag_value_text(Integer value)
{
    return std::to_string(value);
}

// A tag type may give its value its own text through an overload of tag_text taking a
// pointer to the tag type (found by argument-dependent lookup); the default is the value's.
template <class Tag, class Value>
std::string tag_text(const Tag*, const Value& value)
{
    return tag_value_text(value);
}

}  // namespace framework
