#pragma once

#include "vek/plugin/PluginExports.hpp"

#include <mutex>
#include <string>
#include <vector>

namespace orv::test {

// The sample container libraries built with the container helper.
inline std::string sample_container(const std::string& target)
{
    return std::string(ORV_SAMPLE_CONTAINER_DIR) + "/" + target + ".so";
}
inline std::string sample_package(const std::string& target)
{
    return std::string(ORV_SAMPLE_CONTAINER_DIR) + "/" + target + ".zip";
}

// A container library opened the way the host opens it, with its eight exports bound, for
// tests that call them directly.
class SampleLibrary {
public:
    explicit SampleLibrary(const std::string& path);
    ~SampleLibrary();
    SampleLibrary(const SampleLibrary&) = delete;
    SampleLibrary& operator=(const SampleLibrary&) = delete;

    create_plugin_t create_plugin;
    destroy_plugin_t destroy_plugin;
    plugin_info_t plugin_id;
    plugin_info_t plugin_name;
    plugin_info_t plugin_version;
    plugin_handle_http_request_t plugin_handle_http_request;
    plugin_free_http_response_t plugin_free_http_response;
    plugin_set_log_function_t plugin_set_log_function;

private:
    void* bound(const char* name) const;

    void* handle_;
};

// What a library handed to a log callback: one entry per call.
struct PluginLogLine {
    int level;
    std::string function;
    std::string file;
    int line;
    std::string message;
};

// Log callbacks that record into process-wide lists (the first and a second receiver).
class PluginLogLines {
public:
    static void first(int level, const char* function, const char* file, int line, const char* message);
    static void second(int level, const char* function, const char* file, int line, const char* message);

    static std::vector<PluginLogLine> ofFirst();
    static std::vector<PluginLogLine> ofSecond();
    static void clear();
    // The messages of the first receiver that contain `text`.
    static std::vector<PluginLogLine> containing(const std::string& text);
};

}  // namespace orv::test
