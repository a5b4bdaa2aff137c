#pragma once

#include "framework/memory/LibraryLoader.hpp"

#include <string>

namespace framework::memory {

// Owns one loaded shared library and hands out typed pointers to its exports.
class Library {
public:
    Library() noexcept = default;
    // Loads the library at an absolute path; raises LibraryException.
    explicit Library(const std::string& path);
    ~Library();

    Library(Library&& other) noexcept;
    Library& operator=(Library&& other) noexcept;
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // The export `name` as the function-pointer type T; raises LibraryException.
    template <class T>
    T loadFunction(const char* name) const
    {
        return detail::LibraryLoader<char>::loadFunction<T>(handle_, name);
    }

    // Unloads the library once; later calls do nothing.
    void release() noexcept;
    bool isLoaded() const noexcept { return handle_ != nullptr; }

private:
    void* handle_ = nullptr;
};

}  // namespace framework::memory
