#pragma once

namespace framework::memory::detail {

// Loads the shared library at an absolute path (dlopen with RTLD_NOW | RTLD_LOCAL); never
// returns null. Raises LibraryException "Failed to load library." with the path and the
// loader's error; a relative path is refused, so no search path can pick another file.
template <class Char>
void* loadLibrary(const Char* path);
template <>
void* loadLibrary<char>(const char* path);

// Unloads a handle of loadLibrary; a failure is logged, never raised.
void freeLibrary(void* handle) noexcept;

// Looks an export up; never returns null. Raises LibraryException "Failed to load library
// function." with the name and the loader's error.
void* loadSymbol(void* handle, const char* name);

template <class Char>
struct LibraryLoader;

template <>
struct LibraryLoader<char> {
    template <class T>
    static T loadFunction(void* handle, const char* name)
    {
        return reinterpret_cast<T>(loadSymbol(handle, name));
    }
};

}  // namespace framework::memory::detail
