#pragma once

#include "framework/logging/LogLevel.hpp"

#include <memory>
#include <string>
#include <vector>

namespace orv::test {

struct CapturedLine {
    framework::logging::log_level_t level;
    std::string function;
    std::string text;
};

// Records every log line written anywhere in the process (every channel, every level) while
// it lives. One recording logger is registered for the whole test program on first use, since
// the registry keeps its loggers until exit.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<CapturedLine> lines() const;
    // True when a line holds `fragment` (and, when given, has that level).
    bool contains(const std::string& fragment) const;
    bool contains(const std::string& fragment, framework::logging::log_level_t level) const;
    // Every captured line, one per line of text, for failure messages.
    std::string text() const;

    struct Sink;

private:
    std::shared_ptr<Sink> sink_;
};

}  // namespace orv::test
