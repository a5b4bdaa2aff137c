#pragma once

#include "framework/logging/LogRecord.hpp"
#include "framework/logging/Logger.hpp"

#include <array>
#include <atomic>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

namespace framework::logging {

// The process-wide registry of loggers, in registration order.
class LoggerList {
public:
    static LoggerList& instance();

    // Raises InvalidArgumentException "The logger is already registered." for a taken name.
    void add(Logger logger) const;
    // Unregisters and destroys the logger of that name; whether there was one.
    bool remove(const std::string& name) const;
    // Unregisters and destroys every logger: a container library's registry, as the library is
    // unloaded.
    void removeAll() const;
    // Sets the level of the logger of that name; whether there is one.
    bool setLevel(const std::string& name, log_level_t level) const;
    // Delivers the record to every logger on its channel or on channel 0; never throws.
    void write(const LogRecord& record) const noexcept;
    bool contains(const std::string& name) const;

    // Whether some logger that receives the channel keeps the level. Read without the mutex, so
    // that a record nobody keeps costs neither its text nor a lock; each logger still filters
    // for itself, this only answers "nobody" early.
    bool keeps(int channel, log_level_t level) const noexcept
    {
        // Relaxed: delivery is ordered by the mutex; a logger added meanwhile may miss the record
        // either way.
        return level <= thresholds_[slot(channel)].load(std::memory_order_relaxed);
    }

    LoggerList();
    LoggerList(const LoggerList&) = delete;
    LoggerList& operator=(const LoggerList&) = delete;

private:
    // The channels with a threshold of their own; records of any other channel share the last
    // slot, which is as permissive as every logger on a channel outside this list.
    static constexpr std::array<int, 4> known_channels = {channel_framework, channel_readerapi, channel_core,
                                                          channel_windows_service};
    static constexpr int nothing_kept = std::numeric_limits<int>::min();

    static constexpr std::size_t slot(int channel) noexcept
    {
        for (std::size_t i = 0; i < known_channels.size(); ++i) {
            if (known_channels[i] == channel) {
                return i;
            }
        }
        return known_channels.size();
    }

    // Both under the mutex; the thresholds are updated after every change of the loggers or their levels.
    void updateThresholds() const;
    std::vector<Logger>::iterator find(const std::string& name) const;

    mutable std::mutex mutex_;
    mutable std::vector<Logger> loggers_;
    mutable std::array<std::atomic<int>, known_channels.size() + 1> thresholds_;
};

}  // namespace framework::logging
