#pragma once

#include "framework/BasicException.hpp"
#include "framework/logging/LogRecord.hpp"

#include <exception>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

// Wide text streamed into a narrow stream (paths, certificate subjects) is written as UTF-8.
std::ostream& operator<<(std::ostream& out, const std::wstring& text);
std::ostream& operator<<(std::ostream& out, const wchar_t* text);

namespace framework::logging {

std::string to_utf8(const std::wstring& text);
// The inverse; each byte that is not part of a valid UTF-8 sequence becomes U+FFFD.
std::wstring from_utf8(const std::string& text);

// Whether a logger of the channel keeps records of the level; the macros ask before they build.
bool is_kept(int channel, log_level_t level) noexcept;

void dispatch(const char* function, const char* file, int line, std::vector<std::string> lines, int channel,
              log_level_t level);

// One record whose single line is the message text, even when it holds line feeds.
void log(LogMessage message, int channel, log_level_t level);
void logStream(int channel, log_level_t level, const char* function, const char* file, int line,
               std::ostringstream& stream);
// One record with a line per line of the exception's description, described only when kept.
void logException(int channel, log_level_t level, const char* function, const char* file, int line,
                  const std::exception& exception);
void logException(int channel, log_level_t level, const char* function, const char* file, int line,
                  const logic_exception& exception);
void logException(int channel, log_level_t level, const char* function, const char* file, int line,
                  const runtime_exception& exception);

}  // namespace framework::logging

// FRAMEWORK_LOG(channel, level, a << b << c): logs the streamed text with the call site. The
// expression is not evaluated when no logger keeps the level.
#define FRAMEWORK_LOG(channel, level, expression)                                                        \
    do {                                                                                                 \
        const int framework_log_channel_ = (channel);                                                    \
        const ::framework::logging::log_level_t framework_log_level_ = (level);                          \
        if (::framework::logging::is_kept(framework_log_channel_, framework_log_level_)) {               \
            using ::operator<<;                                                                          \
            std::ostringstream framework_log_stream_;                                                    \
            framework_log_stream_ << expression;                                                         \
            ::framework::logging::logStream(framework_log_channel_, framework_log_level_,                \
                                            __PRETTY_FUNCTION__, __FILE__, __LINE__,                     \
                                            framework_log_stream_);                                      \
        }                                                                                                \
    } while (false)

#define FRAMEWORK_LOG_EXCEPTION(channel, level, exception) \
    ::framework::logging::logException((channel), (level), __PRETTY_FUNCTION__, __FILE__, __LINE__, (exception))
