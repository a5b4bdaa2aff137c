#pragma once

#include "framework/logging/LogLevel.hpp"

#include <functional>
#include <string>
#include <vector>

namespace orv::vek::log {

// The host's receiver of a container library's lines (the log export's argument).
using plugin_log_callback_t = void (*)(int level, const char* function, const char* file, int line,
                                       const char* message);

// The one logger of a container library: it hands each line of a record on the core channel
// back to the host, suffixed with the library's log name. Records of other channels reach no
// logger inside a library and are dropped.
class PluginLogger {
public:
    PluginLogger(std::string name, plugin_log_callback_t callback);

    int channel() const { return framework::logging::channel_core; }
    const std::string& name() const { return name_; }
    // Levels above the host's most detailed one arrive as that one; without a callback the
    // lines are dropped.
    void log(int level, const char* function, const char* file, int line,
             const std::vector<std::string>& lines) const;

private:
    std::string name_;
    std::function<void(int, const char*, const char*, int, const char*)> callback_;
};

// Registers the library's PluginLogger under `name` unless one is registered already, in which
// case the first keeps its callback. 0, or -1 after a failure (logged).
int install_plugin_logger(plugin_log_callback_t callback, const std::string& name) noexcept;

}  // namespace orv::vek::log
