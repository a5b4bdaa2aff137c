#pragma once

#include "framework/logging/LogRecord.hpp"
#include "framework/logging/Logger.hpp"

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
    // Delivers the record to every logger on its channel or on channel 0; never throws.
    void write(const LogRecord& record) const noexcept;
    bool contains(const std::string& name) const;

    LoggerList() = default;
    LoggerList(const LoggerList&) = delete;
    LoggerList& operator=(const LoggerList&) = delete;

private:
    mutable std::mutex mutex_;
    mutable std::vector<Logger> loggers_;
};

}  // namespace framework::logging
