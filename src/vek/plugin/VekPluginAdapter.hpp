#pragma once

#include "framework/logging/Log.hpp"
#include "framework/logging/LoggerList.hpp"
#include "vek/config/VekConfig.hpp"
#include "vek/log/PluginLogger.hpp"
#include "vek/plugin/PluginExports.hpp"
#include "vek/rest/HttpJson.hpp"

#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

// The library side of the eight exports. A container's entry file instantiates them once for
// its plug-in class:
//
//   ORV_VEK_PLUGIN_EXPORTS(MyContainer, "my-container", nullptr)
//
// with, in place of nullptr, a `void() noexcept` function that the library runs once per
// process before the first export other than the log export reaches the adapter (registering
// a reader provider, for instance). The plug-in class offers a constructor from
// `const VekConfig&`, `HttpResponse handle_http_request(const HttpRequest&) const` callable from
// several threads at once, and `id()`, `name()` and `version()` texts.
//
// No exception crosses the C boundary: each export answers -1 after logging what it caught,
// whatever its type.

namespace orv::vek::plugin {

static_assert(std::is_same_v<log::plugin_log_callback_t, plugin_log_function_t>);

namespace detail {

// Adapter log lines carry the signature of the export's operation and this header's place.
// Logging must not throw in turn: it runs in catch blocks and noexcept operations.
inline void log_error(const char* function, int line, const char* text) noexcept
{
    try {
        if (framework::logging::is_kept(framework::logging::channel_core, framework::logging::error)) {
            framework::logging::log(framework::logging::LogMessage{function, __FILE__, line, text},
                                    framework::logging::channel_core, framework::logging::error);
        }
    } catch (...) {
    }
}

// Only inside a catch block: logs what it caught, whatever its type.
inline void log_caught(const char* function, int line) noexcept
{
    try {
        throw;
    } catch (const std::exception& caught) {
        try {
            framework::logging::logException(framework::logging::channel_core, framework::logging::error, function,
                                             __FILE__, line, caught);
        } catch (...) {
        }
    } catch (...) {
        log_error(function, line, "Unknown exception");
    }
}

// The loggers of this library's registry, removed when the library is unloaded.
struct LoggersOfLibrary {
    LoggersOfLibrary() = default;
    LoggersOfLibrary(const LoggersOfLibrary&) = delete;
    LoggersOfLibrary& operator=(const LoggersOfLibrary&) = delete;
    ~LoggersOfLibrary() { framework::logging::LoggerList::instance().removeAll(); }
};

}  // namespace detail

// Owns the library's single plug-in object and the library-wide configuration it was made
// from. Creation and destruction hold the mutex for their whole check-and-change (the
// configuration changes only under it); every other operation holds it only to copy the
// object's pointer, so a running request keeps the object alive through a concurrent destroy.
template <class T>
class PluginAdapter {
public:
    PluginAdapter() = default;
    PluginAdapter(const PluginAdapter&) = delete;
    PluginAdapter& operator=(const PluginAdapter&) = delete;

    // Replaces the library-wide configuration (also when the creation then fails because an
    // object exists), then makes the object from it.
    int create(void** handle, std::unique_ptr<config::VekConfig> config) noexcept
    {
        try {
            std::lock_guard<std::mutex> lock(mutex_);
            config_ = std::move(config);
            if (plugin_ || handle == nullptr || !config_) {
                detail::log_error(__PRETTY_FUNCTION__, __LINE__, "Could not create the plugin");
                return -1;
            }
            auto created = std::make_shared<T>(static_cast<const config::VekConfig&>(*config_));
            *handle = created.get();
            plugin_ = std::move(created);
            return 0;
        } catch (...) {
            detail::log_caught(__PRETTY_FUNCTION__, __LINE__);
            return -1;
        }
    }

    // The library-wide configuration goes whatever the handle.
    int destroy(void* handle) noexcept
    {
        try {
            std::shared_ptr<T> released;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                config_.reset();
                if (!checked(handle, plugin_, __PRETTY_FUNCTION__)) {
                    return -1;
                }
                released = std::move(plugin_);
            }
            // The object ends with the last copy, here or in a request that still holds one,
            // never under the mutex.
            return 0;
        } catch (...) {
            detail::log_caught(__PRETTY_FUNCTION__, __LINE__);
            return -1;
        }
    }

    int id(void* handle, char* buffer, unsigned int size) noexcept
    {
        return identity(handle, buffer, size, __PRETTY_FUNCTION__, [](const T& plugin) { return plugin.id(); });
    }
    int name(void* handle, char* buffer, unsigned int size) noexcept
    {
        return identity(handle, buffer, size, __PRETTY_FUNCTION__, [](const T& plugin) { return plugin.name(); });
    }
    int version(void* handle, char* buffer, unsigned int size) noexcept
    {
        return identity(handle, buffer, size, __PRETTY_FUNCTION__,
                        [](const T& plugin) { return plugin.version(); });
    }

    // On failure the out pointer is left as it was and no answer is allocated.
    int handle_http_request(void* handle, const char* request, char** response) noexcept
    {
        try {
            const std::shared_ptr<T> plugin = current(handle, __PRETTY_FUNCTION__);
            if (!plugin) {
                return -1;
            }
            if (request == nullptr || response == nullptr) {
                detail::log_error(__PRETTY_FUNCTION__, __LINE__, "No request text or no place for the answer");
                return -1;
            }
            const rest::HttpRequest parsed = rest::request_from_json(std::string(request));
            const std::string text = rest::response_to_json(plugin->handle_http_request(parsed));
            auto answer = std::make_unique<char[]>(text.size() + 1);
            std::memcpy(answer.get(), text.c_str(), text.size() + 1);
            *response = answer.release();
            return 0;
        } catch (...) {
            detail::log_caught(__PRETTY_FUNCTION__, __LINE__);
            return -1;
        }
    }

    // A null answer is accepted; with a wrong handle the answer is not freed.
    int free_http_response(void* handle, const char* response) noexcept
    {
        try {
            if (!current(handle, __PRETTY_FUNCTION__)) {
                return -1;
            }
            delete[] response;
            return 0;
        } catch (...) {
            detail::log_caught(__PRETTY_FUNCTION__, __LINE__);
            return -1;
        }
    }

private:
    static bool checked(void* handle, const std::shared_ptr<T>& plugin, const char* function) noexcept
    {
        if (!plugin) {
            detail::log_error(function, __LINE__, "Plugin not found");
            return false;
        }
        if (static_cast<void*>(plugin.get()) != handle) {
            detail::log_error(function, __LINE__, "Plugin handle is invalid");
            return false;
        }
        return true;
    }

    std::shared_ptr<T> current(void* handle, const char* function) const
    {
        std::shared_ptr<T> plugin;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            plugin = plugin_;
        }
        return checked(handle, plugin, function) ? plugin : nullptr;
    }

    // With a null or short buffer the size the text needs (its length plus one), the buffer
    // untouched; else the text and its NUL, and nothing after them.
    template <class Text>
    int identity(void* handle, char* buffer, unsigned int size, const char* function, Text text) noexcept
    {
        try {
            const std::shared_ptr<T> plugin = current(handle, function);
            if (!plugin) {
                return -1;
            }
            const std::string value(text(*plugin));
            const std::size_t needed = value.size() + 1;
            if (buffer == nullptr || size < needed) {
                return static_cast<int>(needed);
            }
            std::memcpy(buffer, value.c_str(), needed);
            return 0;
        } catch (...) {
            detail::log_caught(function, __LINE__);
            return -1;
        }
    }

    mutable std::mutex mutex_;
    std::shared_ptr<T> plugin_;
    std::unique_ptr<config::VekConfig> config_;
};

// The bodies of the eight exports for one entry: the plug-in class, the library's log name and
// the once-per-process step. `Entry` is the struct that ORV_VEK_PLUGIN_EXPORTS declares.
template <class Entry>
struct PluginEntryPoints {
    using plugin_type = typename Entry::plugin_type;

    // The library's adapter, after the entry step has run once in this process.
    static PluginAdapter<plugin_type>& adapter()
    {
        if constexpr (!std::is_null_pointer_v<std::decay_t<decltype(Entry::entry_step)>>) {
            static_assert(std::is_nothrow_invocable_v<decltype(Entry::entry_step)>,
                          "the entry step is a void() noexcept function");
            static std::once_flag entered;
            std::call_once(entered, Entry::entry_step);
        }
        static PluginAdapter<plugin_type> instance;
        return instance;
    }

    static int create_plugin(const char* config, void** handle) noexcept
    {
        try {
            if (config == nullptr) {
                detail::log_error(__PRETTY_FUNCTION__, __LINE__, "No configuration text");
                return -1;
            }
            auto parsed = std::make_unique<config::VekConfig>(config::config_from_json(std::string(config)));
            return adapter().create(handle, std::move(parsed));
        } catch (...) {
            detail::log_caught(__PRETTY_FUNCTION__, __LINE__);
            return -1;
        }
    }

    static int destroy_plugin(void* handle) noexcept { return guarded([&] { return adapter().destroy(handle); }); }
    static int plugin_id(void* handle, char* buffer, unsigned int size) noexcept
    {
        return guarded([&] { return adapter().id(handle, buffer, size); });
    }
    static int plugin_name(void* handle, char* buffer, unsigned int size) noexcept
    {
        return guarded([&] { return adapter().name(handle, buffer, size); });
    }
    static int plugin_version(void* handle, char* buffer, unsigned int size) noexcept
    {
        return guarded([&] { return adapter().version(handle, buffer, size); });
    }
    static int plugin_handle_http_request(void* handle, const char* request, char** response) noexcept
    {
        return guarded([&] { return adapter().handle_http_request(handle, request, response); });
    }
    static int plugin_free_http_response(void* handle, const char* response) noexcept
    {
        return guarded([&] { return adapter().free_http_response(handle, response); });
    }
    static int plugin_set_log_function(plugin_log_function_t callback) noexcept
    {
        // Destroyed as the library is unloaded: the library's logger goes with it.
        static const detail::LoggersOfLibrary loggers;
        return log::install_plugin_logger(callback, Entry::log_name);
    }

private:
    // The adapter's first use (its static, the entry step) may throw.
    template <class Call>
    static int guarded(Call call) noexcept
    {
        try {
            return call();
        } catch (...) {
            detail::log_caught(__PRETTY_FUNCTION__, __LINE__);
            return -1;
        }
    }
};

}  // namespace orv::vek::plugin

#define ORV_VEK_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

// Defines the eight exports of this library for `PluginClass`, typed as the host binds them.
#define ORV_VEK_PLUGIN_EXPORTS(PluginClass, logName, entryStep)                                               \
    namespace {                                                                                               \
    struct orv_vek_plugin_entry {                                                                             \
        using plugin_type = PluginClass;                                                                      \
        static constexpr const char* log_name = logName;                                                      \
        static constexpr auto entry_step = entryStep;                                                         \
    };                                                                                                        \
    using orv_vek_plugin_points = ::orv::vek::plugin::PluginEntryPoints<orv_vek_plugin_entry>;                \
    }                                                                                                         \
    ORV_VEK_PLUGIN_EXPORT int create_plugin(const char* config, void** handle)                                \
    {                                                                                                         \
        return orv_vek_plugin_points::create_plugin(config, handle);                                          \
    }                                                                                                         \
    ORV_VEK_PLUGIN_EXPORT int destroy_plugin(void* handle)                                                    \
    {                                                                                                         \
        return orv_vek_plugin_points::destroy_plugin(handle);                                                 \
    }                                                                                                         \
    ORV_VEK_PLUGIN_EXPORT int plugin_id(void* handle, char* buffer, unsigned int size)                        \
    {                                                                                                         \
        return orv_vek_plugin_points::plugin_id(handle, buffer, size);                                        \
    }                                                                                                         \
    ORV_VEK_PLUGIN_EXPORT int plugin_name(void* handle, char* buffer, unsigned int size)                      \
    {                                                                                                         \
        return orv_vek_plugin_points::plugin_name(handle, buffer, size);                                      \
    }                                                                                                         \
    ORV_VEK_PLUGIN_EXPORT int plugin_version(void* handle, char* buffer, unsigned int size)                   \
    {                                                                                                         \
        return orv_vek_plugin_points::plugin_version(handle, buffer, size);                                   \
    }                                                                                                         \
    ORV_VEK_PLUGIN_EXPORT int plugin_handle_http_request(void* handle, const char* request, char** response)  \
    {                                                                                                         \
        return orv_vek_plugin_points::plugin_handle_http_request(handle, request, response);                  \
    }                                                                                                         \
    ORV_VEK_PLUGIN_EXPORT int plugin_free_http_response(void* handle, const char* response)                   \
    {                                                                                                         \
        return orv_vek_plugin_points::plugin_free_http_response(handle, response);                            \
    }                                                                                                         \
    ORV_VEK_PLUGIN_EXPORT int plugin_set_log_function(plugin_log_function_t log)                              \
    {                                                                                                         \
        return orv_vek_plugin_points::plugin_set_log_function(log);                                           \
    }                                                                                                         \
    static_assert(std::is_same_v<decltype(&create_plugin), create_plugin_t>);                                 \
    static_assert(std::is_same_v<decltype(&destroy_plugin), destroy_plugin_t>);                               \
    static_assert(std::is_same_v<decltype(&plugin_id), plugin_info_t>);                                       \
    static_assert(std::is_same_v<decltype(&plugin_name), plugin_info_t>);                                     \
    static_assert(std::is_same_v<decltype(&plugin_version), plugin_info_t>);                                  \
    static_assert(std::is_same_v<decltype(&plugin_handle_http_request), plugin_handle_http_request_t>);       \
    static_assert(std::is_same_v<decltype(&plugin_free_http_response), plugin_free_http_response_t>);         \
    static_assert(std::is_same_v<decltype(&plugin_set_log_function), plugin_set_log_function_t>)
