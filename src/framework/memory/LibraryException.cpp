/*
 * Gives loader failures a std::error_code form: make_error_code pairs the number with a single
 * category object, and that object supplies the text.
 */
#include "framework/memory/LibraryException.hpp"

#include <string>

namespace framework::memory {
namespace {

class LibraryCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "library"; }

    std::string message(int code) const override
    {
        switch (static_cast<library_errc>(code)) {
        case library_errc::load_failed:
            return "The library cannot be loaded";
        case library_errc::export_not_found:
            return "The library has no such export";
        case library_errc::relative_path:
            return "The library path is not absolute";
        case library_errc::not_loaded:
            return "No library is loaded";
        }
        // An error_code can carry any integer, so a number outside the enumeration ends up here.
        return "Unknown library error";
    }
};

}  // namespace

const std::error_category& library_category() noexcept
{
    // Error categories compare by address, so all codes must refer to this one instance, which is
    // created at the first call.
    static const LibraryCategory category;
    return category;
}

std::error_code make_error_code(library_errc code) noexcept
{
    return {static_cast<int>(code), library_category()};
}

}  // namespace framework::memory
