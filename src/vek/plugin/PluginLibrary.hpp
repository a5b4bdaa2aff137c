#pragma once

#include "framework/memory/Library.hpp"
#include "vek/plugin/PluginExports.hpp"
#include "vek/rest/HttpRequest.hpp"
#include "vek/rest/HttpResponse.hpp"

#include <boost/filesystem/path.hpp>

#include <string>

namespace orv::vek::config {
class VekConfig;
}

namespace orv::vek::plugin {

// One loaded container library and the single plug-in instance created in it. Held through
// a shared pointer by the container's plug-in and by every copy of its request handler, so
// the library stays loaded while any request runs. Calls into the library take no lock:
// the library serialises only its own creation and destruction.
class PluginLibrary {
public:
    // Loads the library, binds its exports, hands it the host's log callback and creates
    // the instance with the configuration as JSON text. Raises LibraryException (library
    // or required export missing) or VekException (instance refused); the library is freed
    // before the exception leaves.
    PluginLibrary(const boost::filesystem::path& dll, const config::VekConfig& config);
    // Destroys the instance, then frees the library; never throws.
    ~PluginLibrary();

    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    // Asked from the library on every call; raise VekException when the library fails.
    std::string id() const;
    std::string name() const;
    std::string version() const;

    // One request through the library; every answer buffer is given back. Raises
    // VekException "Failed to handle the HTTP request." when the library reports failure
    // (or success without an answer), the JSON error when the answer is no response.
    rest::HttpResponse handle_http_request(const rest::HttpRequest& request) const;

private:
    void* handle_ = nullptr;
    framework::memory::Library library_;
    create_plugin_t create_plugin_ = nullptr;
    destroy_plugin_t destroy_plugin_ = nullptr;
    plugin_info_t plugin_id_ = nullptr;
    plugin_info_t plugin_name_ = nullptr;
    plugin_info_t plugin_version_ = nullptr;
    plugin_handle_http_request_t plugin_handle_http_request_ = nullptr;
    plugin_free_http_response_t plugin_free_http_response_ = nullptr;
};

}  // namespace orv::vek::plugin
