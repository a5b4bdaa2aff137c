#pragma once

#include "framework/logging/LogLevel.hpp"

#include <string>
#include <vector>

namespace orv::test {

// Collects what the process logs on every channel while it lives (one at a time), so tests can
// check the warnings and errors a behaviour leaves.
class LogCapture {
public:
    struct Line {
        framework::logging::log_level_t level;
        std::string text;
    };

    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<Line> lines() const;
    // True when a line of this level begins with `prefix`.
    bool contains(framework::logging::log_level_t level, const std::string& prefix) const;
    // Every line, one per text line, for failure messages.
    std::string dump() const;
};

}  // namespace orv::test
