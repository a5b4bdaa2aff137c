#pragma once

#include "framework/logging/LogLevel.hpp"

#include <string>
#include <vector>

namespace framework::logging {

// One call site's text; the two C strings are the compiler's literals and live for the process.
struct LogMessage {
    const char* function;
    const char* file;
    int line;
    std::string text;
};

// One or more text lines that belong together, as handed to the loggers.
struct LogRecord {
    const char* file;
    const char* function;
    int channel;
    int line;
    log_level_t level;
    std::vector<std::string> lines;
};

}  // namespace framework::logging
