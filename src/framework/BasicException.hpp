#pragma once

#include "framework/ErrorInfo.hpp"
#include "framework/TypeName.hpp"

#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace framework {

// Base of every own exception: a fixed message, typed tags and the nested exception.
// Copies share their tags, so a tag attached through any copy is seen by all.
template <class Base>
class basic_exception : public Base {
public:
    using tag_list = std::vector<std::pair<std::string, std::string>>;

    struct impl {
        std::exception_ptr nested;
        tag_list tags;
    };

    explicit basic_exception(const char* message, std::exception_ptr nested = nullptr)
        : Base(message), impl_(std::make_shared<impl>(impl{std::move(nested), {}}))
    {
    }

    explicit basic_exception(const std::string& message, std::exception_ptr nested = nullptr)
        : Base(message), impl_(std::make_shared<impl>(impl{std::move(nested), {}}))
    {
    }

    const std::exception_ptr& nested() const noexcept { return impl_->nested; }
    const tag_list& tags() const noexcept { return impl_->tags; }

    void addTag(std::string typeName, std::string valueText) const
    {
        impl_->tags.emplace_back(std::move(typeName), std::move(valueText));
    }

private:
    std::shared_ptr<impl> impl_;
};

using logic_exception = basic_exception<std::logic_error>;
using runtime_exception = basic_exception<std::runtime_error>;

template <class E>
inline constexpr bool is_basic_exception_v =
    std::is_base_of_v<logic_exception, E> || std::is_base_of_v<runtime_exception, E>;

// Attaches a tag and returns the same exception with its static type kept, so that
// `throw e << tag<...>(v)` throws the derived class.
template <class E, class Tag, class Value, std::enable_if_t<is_basic_exception_v<E>, int> = 0>
const E& operator<<(const E& exception, const error_info<Tag, Value>& info)
{
    static const std::string name = readable_type_name(typeid(Tag));
    exception.addTag(name, tag_text(static_cast<const Tag*>(nullptr), info.value));
    return exception;
}

template <class E>
E with_throw_location(const E& exception, int line, const char* file, const char* function)
{
    return exception << error_info<throw_location_, throw_location_>{{line, file, function}};
}

// Raised for bad input anywhere in the system.
class InvalidArgumentException : public logic_exception {
public:
    using logic_exception::logic_exception;
};

}  // namespace framework

// Throws an exception of the family with the throw location attached last.
#define FRAMEWORK_THROW(exception) \
    throw ::framework::with_throw_location((exception), __LINE__, __FILE__, __PRETTY_FUNCTION__)
