#pragma once

#include "framework/BasicException.hpp"

#include <system_error>

namespace framework::memory {

// Raised when a shared library or one of its exports cannot be reached.
class LibraryException : public runtime_exception {
public:
    using runtime_exception::runtime_exception;

    struct lib_name_tag {};
    struct func_name_tag {};
    // A code of library_category(): the dynamic loader reports failures as text, not as errno.
    struct system_error_code_tag {};
    // The dynamic loader's own text (dlerror) for the failure.
    struct system_error_message_tag {};
};

// Failures of the dynamic loader, in the loader's own error category "library".
enum class library_errc {
    load_failed = 1,
    export_not_found = 2,
    relative_path = 3,
    not_loaded = 4,
};

const std::error_category& library_category() noexcept;
std::error_code make_error_code(library_errc code) noexcept;

}  // namespace framework::memory

namespace std {
template <>
struct is_error_code_enum<framework::memory::library_errc> : true_type {};
}  // namespace std
