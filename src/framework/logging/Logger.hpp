#pragma once

#include "framework/logging/LogLevel.hpp"

#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace framework::logging {

// The level of a logger class that does not say what it keeps: every record reaches it.
inline constexpr log_level_t every_level = static_cast<log_level_t>(std::numeric_limits<int>::max());

namespace detail {

class ILogger {
public:
    virtual ~ILogger() = default;
    virtual int channel() const = 0;
    virtual const std::string& name() const = 0;
    virtual void write(log_level_t level, const char* function, const char* file, int line,
                       const std::vector<std::string>& lines) = 0;
    // The most detailed level the logger keeps; the registry's fast filter is built from it.
    virtual log_level_t level() const = 0;
    virtual void setLevel(log_level_t level) = 0;
};

template <class T, class = void>
struct has_level : std::false_type {};
template <class T>
struct has_level<T, std::void_t<decltype(std::declval<const T&>().level())>> : std::true_type {};

template <class T, class = void>
struct has_set_level : std::false_type {};
template <class T>
struct has_set_level<T, std::void_t<decltype(std::declval<T&>().setLevel(error))>> : std::true_type {};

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
    log_level_t level() const override
    {
        if constexpr (has_level<T>::value) {
            return logger_->level();
        } else {
            return every_level;
        }
    }
    void setLevel(log_level_t level) override
    {
        if constexpr (has_set_level<T>::value) {
            logger_->setLevel(level);
        }
    }

private:
    std::unique_ptr<T> logger_;
};

}  // namespace detail

// Move-only owner of one logger of any class with channel, name and log, and optionally level
// and setLevel (without them it is given every record and keeps its own choice).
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
