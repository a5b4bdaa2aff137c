#pragma once

#include "framework/logging/LogLevel.hpp"

#include <memory>
#include <string>
#include <vector>

namespace orv::test {

// Records what the process's loggers receive on every channel while it lives. The logging
// registry keeps its loggers for the whole process, so each recorder registers one of its own.
class LogRecorder {
public:
    struct Entry {
        framework::logging::log_level_t level;
        std::vector<std::string> lines;  // the record's lines as logged
        std::string text;                // the same lines joined by line feeds
    };

    LogRecorder();
    ~LogRecorder();
    LogRecorder(const LogRecorder&) = delete;
    LogRecorder& operator=(const LogRecorder&) = delete;

    std::vector<Entry> entries() const;
    // Whether a record at `level` holds `text`.
    bool contains(framework::logging::log_level_t level, const std::string& text) const;
    // The lines of every record, in order, that begin with `prefix`.
    std::vector<std::string> linesStartingWith(const std::string& prefix) const;
    void clear();

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace orv::test
