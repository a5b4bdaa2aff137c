#pragma once

#include "framework/logging/LogLevel.hpp"

#include <string>

namespace orv::vek {
namespace log {

// How the administration log route serves the log files.
enum log_expose_level_t : int { expose_private = 0, expose_protected = 1, expose_public = 2 };

}  // namespace log

// The words of the settings file, written in lower case and read in any case.
// "error", "warning", "notify", "info", "debug", "full"; another value raises
// framework::InvalidArgumentException "Invalid log level".
std::string log_level_to_string(framework::logging::log_level_t level);
// Any text but the first five words, "full" included, reads as full (5).
framework::logging::log_level_t log_level_from_string(const std::string& text);

// "private", "protected", "public"; another value raises "Invalid log expose level".
std::string log_expose_level_to_string(log::log_expose_level_t level);
// Any other text reads as protected (1).
log::log_expose_level_t log_expose_level_from_string(const std::string& text);

}  // namespace orv::vek
