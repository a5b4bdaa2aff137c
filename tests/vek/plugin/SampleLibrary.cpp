/*
 * Opens a container library with the dynamic loader and binds its exports to function pointers, so
 * that tests can call them without the host. The log callbacks given to such a library append to
 * one of two process-wide lists. One mutex guards both lists, and readers get copies. The lists
 * outlive a library and a test, so a test clears them before it counts.
 */
#include "vek/plugin/SampleLibrary.hpp"

#include <dlfcn.h>

#include <stdexcept>

namespace orv::test {
namespace {

std::mutex lines_mutex;
std::vector<PluginLogLine> first_lines;
std::vector<PluginLogLine> second_lines;

void record(std::vector<PluginLogLine>& into, int level, const char* function, const char* file, int line,
            const char* message)
{
    // The C strings are copied into the entry, so they need to be valid only during the call, and
    // none may be null.
    std::lock_guard<std::mutex> lock(lines_mutex);
    into.push_back(PluginLogLine{level, function, file, line, message});
}

}  // namespace

// RTLD_NOW makes an unresolved function fail here and not at its first call; RTLD_LOCAL keeps the
// equal export names of two containers apart.
SampleLibrary::SampleLibrary(const std::string& path) : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))
{
    if (handle_ == nullptr) {
        throw std::runtime_error("cannot load " + path + ": " + dlerror());
    }
    create_plugin = reinterpret_cast<create_plugin_t>(bound("create_plugin"));
    destroy_plugin = reinterpret_cast<destroy_plugin_t>(bound("destroy_plugin"));
    plugin_id = reinterpret_cast<plugin_info_t>(bound("plugin_id"));
    plugin_name = reinterpret_cast<plugin_info_t>(bound("plugin_name"));
    plugin_version = reinterpret_cast<plugin_info_t>(bound("plugin_version"));
    plugin_handle_http_request = reinterpret_cast<plugin_handle_http_request_t>(bound("plugin_handle_http_request"));
    plugin_free_http_response = reinterpret_cast<plugin_free_http_response_t>(bound("plugin_free_http_response"));
    plugin_set_log_function = reinterpret_cast<plugin_set_log_function_t>(bound("plugin_set_log_function"));
}

SampleLibrary::~SampleLibrary()
{
    // The bound function pointers must not be called after this.
    dlclose(handle_);
}

void* SampleLibrary::bound(const char* name) const
{
    void* function = dlsym(handle_, name);
    if (function == nullptr) {
        throw std::runtime_error(std::string("no export ") + name);
    }
    return function;
}

void PluginLogLines::first(int level, const char* function, const char* file, int line, const char* message)
{
    record(first_lines, level, function, file, line, message);
}

void PluginLogLines::second(int level, const char* function, const char* file, int line, const char* message)
{
    record(second_lines, level, function, file, line, message);
}

std::vector<PluginLogLine> PluginLogLines::ofFirst()
{
    std::lock_guard<std::mutex> lock(lines_mutex);
    return first_lines;
}

std::vector<PluginLogLine> PluginLogLines::ofSecond()
{
    std::lock_guard<std::mutex> lock(lines_mutex);
    return second_lines;
}

void PluginLogLines::clear()
{
    std::lock_guard<std::mutex> lock(lines_mutex);
    first_lines.clear();
    second_lines.clear();
}

std::vector<PluginLogLine> PluginLogLines::containing(const std::string& text)
{
    std::vector<PluginLogLine> found;
    // ofFirst() takes the lock itself and returns a copy. Locking here too would deadlock, as
    // std::mutex is not recursive.
    for (const PluginLogLine& line : ofFirst()) {
        if (line.message.find(text) != std::string::npos) {
            found.push_back(line);
        }
    }
    return found;
}

}  // namespace orv::test
