#pragma once

#include "framework/logging/LogLevel.hpp"

#include <string>
#include <vector>

namespace orv::test {

struct CapturedLine {
    framework::logging::log_level_t level;
    std::string text;
};

// Collects every log line of the process from its construction on (a logger on channel 0,
// registered once per process, since the registry never removes loggers).
class LogCapture {
public:
    LogCapture();

    std::vector<CapturedLine> lines() const;
    // The texts of the lines that begin with the prefix.
    std::vector<std::string> linesStartingWith(const std::string& prefix) const;
    bool contains(const std::string& text, framework::logging::log_level_t level) const;
    void clear();
};

}  // namespace orv::test
