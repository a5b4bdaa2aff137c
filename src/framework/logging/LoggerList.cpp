#include "framework/logging/LoggerList.hpp"

#include "framework/BasicException.hpp"
#include "framework/ExceptionDescription.hpp"

#include <algorithm>
#include <cstdio>
#include <new>
#include <optional>

namespace framework::logging {

LoggerList::LoggerList()
{
    for (auto& threshold : thresholds_) {
        threshold.store(nothing_kept, std::memory_order_relaxed);
    }
}

LoggerList& LoggerList::instance()
{
    // Never destroyed: threads that still log while the process exits must find it alive.
    // Loggers flush every record, so nothing is lost by not destroying them. Built in static
    // storage rather than on the heap, so that the registry of a container library leaves no
    // memory behind when the library is unloaded (its loggers removed by removeAll).
    alignas(LoggerList) static unsigned char storage[sizeof(LoggerList)];
    static LoggerList* const registry = new (storage) LoggerList();
    return *registry;
}

void LoggerList::removeAll() const
{
    std::vector<Logger> removed;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        removed.swap(loggers_);
        updateThresholds();
    }
}

std::vector<Logger>::iterator LoggerList::find(const std::string& name) const
{
    return std::find_if(loggers_.begin(), loggers_.end(),
                        [&](const Logger& registered) { return registered.get().name() == name; });
}

void LoggerList::add(Logger logger) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (find(logger.get().name()) != loggers_.end()) {
        FRAMEWORK_THROW(InvalidArgumentException("The logger is already registered."));
    }
    loggers_.push_back(std::move(logger));
    updateThresholds();
}

bool LoggerList::remove(const std::string& name) const
{
    // Destroyed after the unlock: closing a logger's file must not hold up every other thread's log.
    std::optional<Logger> removed;
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = find(name);
    if (found == loggers_.end()) {
        return false;
    }
    removed.emplace(std::move(*found));
    loggers_.erase(found);
    updateThresholds();
    return true;
}

bool LoggerList::setLevel(const std::string& name, log_level_t level) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = find(name);
    if (found == loggers_.end()) {
        return false;
    }
    found->get().setLevel(level);
    updateThresholds();
    return true;
}

void LoggerList::updateThresholds() const
{
    const auto isKnown = [](int channel) {
        return std::find(known_channels.begin(), known_channels.end(), channel) != known_channels.end();
    };
    for (std::size_t i = 0; i < thresholds_.size(); ++i) {
        const bool others = i == known_channels.size();
        int threshold = nothing_kept;
        for (const auto& registered : loggers_) {
            const int channel = registered.get().channel();
            const bool receives =
                channel == channel_framework || (others ? !isKnown(channel) : channel == known_channels[i]);
            if (receives) {
                threshold = std::max<int>(threshold, registered.get().level());
            }
        }
        thresholds_[i].store(threshold, std::memory_order_relaxed);
    }
}

void LoggerList::write(const LogRecord& record) const noexcept
{
    if (!keeps(record.channel, record.level)) {
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& registered : loggers_) {
        auto& logger = registered.get();
        if (logger.channel() != record.channel && logger.channel() != channel_framework) {
            continue;
        }
        // A failing logger must neither throw into the caller nor keep the others from writing.
        try {
            logger.write(record.level, record.function, record.file, record.line, record.lines);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "logger %s failed: %s\n", logger.name().c_str(), describeException(e).c_str());
        } catch (...) {
            std::fprintf(stderr, "logger %s failed\n", logger.name().c_str());
        }
    }
}

bool LoggerList::contains(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return find(name) != loggers_.end();
}

}  // namespace framework::logging
