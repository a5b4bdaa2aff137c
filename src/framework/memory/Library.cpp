/*
 * Ties a loader handle to one object; giving it up by move or release leaves null behind, which
 * freeLibrary ignores.
 */
#include "framework/memory/Library.hpp"

#include <utility>

namespace framework::memory {

Library::Library(const std::string& path) : handle_(detail::loadLibrary<char>(path.c_str())) {}

Library::~Library()
{
    release();
}

Library::Library(Library&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

Library& Library::operator=(Library&& other) noexcept
{
    // Without this test, a self-move would unload the library and leave the object empty.
    if (this != &other) {
        release();
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

void Library::release() noexcept
{
    detail::freeLibrary(std::exchange(handle_, nullptr));
}

}  // namespace framework::memory
