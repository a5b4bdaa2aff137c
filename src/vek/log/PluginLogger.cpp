/*
 * Carries a library's log records to its host through a plain callback. Installing registers one
 * PluginLogger, which owns the name and the callback. For each record it then maps the level once
 * and calls the callback line by line, in order, with the name appended.
 */
#include "vek/log/PluginLogger.hpp"

#include "framework/logging/Log.hpp"
#include "framework/logging/LoggerList.hpp"

#include <exception>
#include <memory>
#include <utility>

namespace orv::vek::log {
namespace {

using framework::logging::channel_core;
using framework::logging::log_level_t;

int host_level(int level)
{
    // A level below error also becomes full, not error, so an unknown value is never raised in
    // severity.
    return level >= framework::logging::error && level <= framework::logging::debug ? level
                                                                                    : framework::logging::full;
}

}  // namespace

PluginLogger::PluginLogger(std::string name, plugin_log_callback_t callback) : name_(std::move(name))
{
    // With a null pointer callback_ stays empty, which is what log tests; calling an empty
    // std::function would throw.
    if (callback != nullptr) {
        callback_ = callback;
    }
}

void PluginLogger::log(int level, const char* function, const char* file, int line,
                       const std::vector<std::string>& lines) const
{
    if (!callback_) {
        return;
    }
    const int mapped = host_level(level);
    const std::string suffix = " [plugin:" + name_ + "]";
    for (const std::string& text : lines) {
        // The text is a temporary that ends with this statement, so a receiver that keeps the
        // message must copy it.
        callback_(mapped, function, file, line, (text + suffix).c_str());
    }
}

int install_plugin_logger(plugin_log_callback_t callback, const std::string& name) noexcept
{
    try {
        const auto& registry = framework::logging::LoggerList::instance();
        if (registry.contains(name)) {
            return 0;
        }
        registry.add(framework::logging::Logger(std::make_unique<PluginLogger>(name, callback)));
        return 0;
    } catch (const std::exception& e) {
        // Logging can throw as well, and an exception leaving this noexcept function would end the
        // process.
        try {
            FRAMEWORK_LOG_EXCEPTION(channel_core, framework::logging::error, e);
        } catch (...) {
        }
    } catch (...) {
        try {
            FRAMEWORK_LOG(channel_core, framework::logging::error, "Unknown exception while installing the logger");
        } catch (...) {
        }
    }
    return -1;
}

}  // namespace orv::vek::log
