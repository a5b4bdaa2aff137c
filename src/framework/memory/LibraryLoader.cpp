/*
 * Wraps dlopen, dlsym and dlclose, turning failed loads and lookups into LibraryException with a
 * code and, where the loader itself failed, its own text. A handle from loadLibrary belongs to the
 * caller until it is passed to freeLibrary. The loader keeps only its latest error, so that text
 * is fetched right after the call that failed.
 */
#include "framework/memory/LibraryLoader.hpp"

#include "framework/logging/Log.hpp"
#include "framework/memory/LibraryException.hpp"

#include <dlfcn.h>

#include <string>

namespace framework::memory::detail {
namespace {

// Reading the error also clears it, so a second call would return an empty string. The text is
// copied because the loader owns the buffer.
std::string last_loader_error()
{
    const char* text = dlerror();
    return text ? std::string(text) : std::string();
}

}  // namespace

template <>
void* loadLibrary<char>(const char* path)
{
    const std::string name = path ? path : "";
    // A null path has become an empty string and is refused here too; the empty test must come
    // first because front() needs a character.
    if (name.empty() || name.front() != '/') {
        FRAMEWORK_THROW(LibraryException("Failed to load library.")
                        << tag<LibraryException::lib_name_tag>(name)
                        << tag<LibraryException::system_error_code_tag>(make_error_code(library_errc::relative_path)));
    }
    // RTLD_NOW resolves the library's functions at once, so an unresolved one fails here rather
    // than at its first call. RTLD_LOCAL keeps its symbols out of the lookups of libraries loaded
    // later.
    void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        FRAMEWORK_THROW(LibraryException("Failed to load library.")
                        << tag<LibraryException::lib_name_tag>(name)
                        << tag<LibraryException::system_error_code_tag>(make_error_code(library_errc::load_failed))
                        << tag<LibraryException::system_error_message_tag>(last_loader_error()));
    }
    return handle;
}

void freeLibrary(void* handle) noexcept
{
    if (handle != nullptr && dlclose(handle) != 0) {
        // Building the log message may raise, and an exception leaving this noexcept function
        // would end the process.
        try {
            FRAMEWORK_LOG(logging::channel_framework, logging::warning,
                          "Failed to free the library: " << last_loader_error());
        } catch (...) {
        }
    }
}

void* loadSymbol(void* handle, const char* name)
{
    const std::string exportName = name ? name : "";
    // A null handle would make dlsym search the whole process instead of one library.
    if (handle == nullptr) {
        FRAMEWORK_THROW(LibraryException("Failed to load library function.")
                        << tag<LibraryException::func_name_tag>(exportName)
                        << tag<LibraryException::system_error_code_tag>(make_error_code(library_errc::not_loaded)));
    }
    // Discards any older error, so that the text read after a failed lookup belongs to this
    // lookup.
    dlerror();
    void* symbol = dlsym(handle, exportName.c_str());
    if (symbol == nullptr) {
        FRAMEWORK_THROW(LibraryException("Failed to load library function.")
                        << tag<LibraryException::func_name_tag>(exportName)
                        << tag<LibraryException::system_error_code_tag>(make_error_code(library_errc::export_not_found))
                        << tag<LibraryException::system_error_message_tag>(last_loader_error()));
    }
    return symbol;
}

}  // namespace framework::memory::detail
