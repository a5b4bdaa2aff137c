#pragma once

#include "framework/logging/LogLevel.hpp"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace framework::logging {
namespace detail {

class ILogger {
public:
    virtual ~ILogger() = default;
    virtual int channel() const = 0;
    virtual const std::string& name() const = 0;
    virtual void write(log_level_t level, const char* function, const char* file, int line,
                       const std::vector<std::string>& lines) = 0;
};

template <class T>
class LoggerImpl final : public ILogger {
public:
    explicit LoggerImpl(std::unique_ptr<T> logger) : logger_(std::move(logger)) {}

    int channel() const override { return logger_->channel(); }
    const std::string& name() const override { return logger_->name(); }
    void write(log_level_t level, const char* function, const char* file, int line,
               const std::vector<std::string>& lines) override
    {
        logger_->log(level, function, file, line, lines);
    }

private:
    std::unique_ptr<T> logger_;
};

}  // namespace detail

// Move-only owner of one logger of any class with channel, name and log.
class Logger {
public:
    template <class T>
    explicit Logger(std::unique_ptr<T> logger) : impl_(std::make_unique<detail::LoggerImpl<T>>(std::move(logger)))
    {
    }

    Logger(Logger&&) noexcept = default;
    Logger& operator=(Logger&&) noexcept = default;

    detail::ILogger& get() const { return *impl_; }

private:
    std::unique_ptr<detail::ILogger> impl_;
};

}  // namespace framework::logging
