#include "framework/logging/LoggerList.hpp"

#include "framework/BasicException.hpp"
#include "framework/ExceptionDescription.hpp"

#include <cstdio>

namespace framework::logging {

LoggerList& LoggerList::instance()
{
    // Never destroyed: threads that still log while the process exits must find it alive.
    // Loggers flush every record, so nothing is lost by not destroying them.
    static LoggerList* const registry = new LoggerList();
    return *registry;
}

void LoggerList::add(Logger logger) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& registered : loggers_) {
        if (registered.get().name() == logger.get().name()) {
            FRAMEWORK_THROW(InvalidArgumentException("The logger is already registered."));
        }
    }
    loggers_.push_back(std::move(logger));
}

void LoggerList::write(const LogRecord& record) const noexcept
{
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
    for (const auto& registered : loggers_) {
        if (registered.get().name() == name) {
            return true;
        }
    }
    return false;
}

}  // namespace framework::logging
