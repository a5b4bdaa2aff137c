#include "support/LogCapture.hpp"

#include "framework/logging/LoggerList.hpp"

#include <memory>
#include <mutex>

namespace orv::test {
namespace {

namespace logging = framework::logging;

struct Captured {
    std::mutex mutex;
    bool active = false;
    std::vector<LogCapture::Line> lines;
};

Captured& captured()
{
    static Captured* const instance = new Captured();
    return *instance;
}

// The one logger the capture registers; loggers cannot be removed, so it stays and only records
// while a LogCapture lives.
class CaptureLogger {
public:
    int channel() const { return logging::channel_framework; }
    const std::string& name() const { return name_; }
    void log(logging::log_level_t level, const char*, const char*, int, const std::vector<std::string>& lines)
    {
        auto& state = captured();
        std::lock_guard<std::mutex> lock(state.mutex);
        if (!state.active) {
            return;
        }
        for (const auto& line : lines) {
            state.lines.push_back({level, line});
        }
    }

private:
    std::string name_ = "orv-test-capture";
};

}  // namespace

LogCapture::LogCapture()
{
    static std::once_flag registered;
    std::call_once(registered, [] {
        logging::LoggerList::instance().add(logging::Logger(std::make_unique<CaptureLogger>()));
    });
    auto& state = captured();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.lines.clear();
    state.active = true;
}

LogCapture::~LogCapture()
{
    auto& state = captured();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.active = false;
    state.lines.clear();
}

std::vector<LogCapture::Line> LogCapture::lines() const
{
    auto& state = captured();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.lines;
}

bool LogCapture::contains(framework::logging::log_level_t level, const std::string& prefix) const
{
    for (const auto& line : lines()) {
        if (line.level == level && line.text.rfind(prefix, 0) == 0) {
            return true;
        }
    }
    return false;
}

std::string LogCapture::dump() const
{
    std::string text;
    for (const auto& line : lines()) {
        text += std::to_string(line.level) + " " + line.text + "\n";
    }
    return text;
}

}  // namespace orv::test
