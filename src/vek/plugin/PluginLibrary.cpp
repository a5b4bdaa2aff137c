#include "vek/plugin/PluginLibrary.hpp"

#include "framework/logging/Log.hpp"
#include "vek/VekException.hpp"
#include "vek/config/VekConfig.hpp"
#include "vek/rest/HttpJson.hpp"

#include <boost/filesystem/path.hpp>

#include <cstring>
#include <exception>
#include <vector>

namespace orv::vek::plugin {
namespace {

using framework::logging::channel_core;
using framework::logging::log_level_t;

void plugin_log(int level, const char* function, const char* file, int line, const char* message)
{
    try {
        const auto mapped = level >= 0 && level <= 4 ? static_cast<log_level_t>(level) : framework::logging::full;
        framework::logging::log(
            framework::logging::LogMessage{function ? function : "", file ? file : "", line, message ? message : ""},
            channel_core, mapped);
    } catch (const std::exception& e) {
        try {
            FRAMEWORK_LOG_EXCEPTION(channel_core, framework::logging::warning, e);
        } catch (...) {
        }
    } catch (...) {
        // Nothing may unwind into the library.
    }
}

// The log export is optional: without it (or when it refuses) the library loads all the
// same, only its own lines never reach the host's log.
void initialize_plugin_logger(const boost::filesystem::path& dll, const framework::memory::Library& library)
{
    try {
        const auto setLogFunction = library.loadFunction<plugin_set_log_function_t>("plugin_set_log_function");
        if (setLogFunction(&plugin_log) != 0) {
            FRAMEWORK_LOG(channel_core, framework::logging::warning,
                          "Could not initialize the logger of plugin " << dll);
        }
    } catch (const std::exception& e) {
        FRAMEWORK_LOG(channel_core, framework::logging::warning, "Could not initialize the logger of plugin " << dll);
        FRAMEWORK_LOG_EXCEPTION(channel_core, framework::logging::warning, e);
    }
}

// The two-call identity query: the size first, then the text into a buffer of that size.
std::string get_plugin_info(void* handle, const char* message, plugin_info_t query)
{
    const int size = query(handle, nullptr, 0);
    if (size <= 0) {
        FRAMEWORK_THROW(VekException(message));
    }
    std::vector<char> buffer(static_cast<std::size_t>(size));
    if (query(handle, buffer.data(), static_cast<unsigned int>(size)) != 0) {
        FRAMEWORK_THROW(VekException(message));
    }
    // A library that fills the whole buffer without a NUL still gives no more than its size.
    return std::string(buffer.data(), strnlen(buffer.data(), buffer.size()));
}

void destroy_plugin_impl(void*& handle, destroy_plugin_t destroy) noexcept
{
    if (handle != nullptr && destroy(handle) != 0) {
        try {
            FRAMEWORK_LOG(channel_core, framework::logging::warning, "Failed to destroy the plugin");
        } catch (...) {
        }
    }
    handle = nullptr;
}

// Gives an answer buffer back to the library on every way out of a request.
class AnswerGuard {
public:
    AnswerGuard(void* handle, plugin_free_http_response_t release, const char* answer)
        : handle_(handle), release_(release), answer_(answer)
    {
    }
    ~AnswerGuard()
    {
        if (answer_ != nullptr && release_(handle_, answer_) != 0) {
            try {
                FRAMEWORK_LOG(channel_core, framework::logging::warning, "Failed to free the HTTP response buffer");
            } catch (...) {
            }
        }
    }
    AnswerGuard(const AnswerGuard&) = delete;
    AnswerGuard& operator=(const AnswerGuard&) = delete;

private:
    void* handle_;
    plugin_free_http_response_t release_;
    const char* answer_;
};

}  // namespace

PluginLibrary::PluginLibrary(const boost::filesystem::path& dll, const config::VekConfig& config)
    : library_(dll.string())
{
    // Bound in this order; the first missing one ends the load (library_ frees the library).
    create_plugin_ = library_.loadFunction<create_plugin_t>("create_plugin");
    destroy_plugin_ = library_.loadFunction<destroy_plugin_t>("destroy_plugin");
    plugin_id_ = library_.loadFunction<plugin_info_t>("plugin_id");
    plugin_name_ = library_.loadFunction<plugin_info_t>("plugin_name");
    plugin_version_ = library_.loadFunction<plugin_info_t>("plugin_version");
    plugin_free_http_response_ = library_.loadFunction<plugin_free_http_response_t>("plugin_free_http_response");
    plugin_handle_http_request_ = library_.loadFunction<plugin_handle_http_request_t>("plugin_handle_http_request");

    initialize_plugin_logger(dll, library_);

    const std::string text = config::to_json_string(config);
    void* handle = nullptr;
    if (create_plugin_(text.c_str(), &handle) != 0) {
        // A refused instance is not destroyed: the library says there is none.
        FRAMEWORK_THROW(VekException("Failed to create a new instance of the plugin."));
    }
    handle_ = handle;
}

PluginLibrary::~PluginLibrary()
{
    destroy_plugin_impl(handle_, destroy_plugin_);
    library_.release();
}

std::string PluginLibrary::id() const
{
    return get_plugin_info(handle_, "Failed to get the ID of the plugin.", plugin_id_);
}

std::string PluginLibrary::name() const
{
    return get_plugin_info(handle_, "Failed to get the name of the plugin.", plugin_name_);
}

std::string PluginLibrary::version() const
{
    return get_plugin_info(handle_, "Failed to get the version of the plugin.", plugin_version_);
}

rest::HttpResponse PluginLibrary::handle_http_request(const rest::HttpRequest& request) const
{
    const std::string text = rest::request_to_json(request);
    char* answer = nullptr;
    const int result = plugin_handle_http_request_(handle_, text.c_str(), &answer);
    const AnswerGuard guard(handle_, plugin_free_http_response_, answer);
    // Success without an answer is a broken library, answered like a reported failure
    // instead of reading through a null pointer.
    if (result != 0 || answer == nullptr) {
        FRAMEWORK_THROW(VekException("Failed to handle the HTTP request."));
    }
    return rest::response_from_json(std::string(answer));
}

}  // namespace orv::vek::plugin
