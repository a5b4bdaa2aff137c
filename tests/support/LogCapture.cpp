#include "support/LogCapture.hpp"

#include "framework/logging/LoggerList.hpp"

#include <memory>
#include <mutex>

namespace orv::test {
namespace {

struct Captured {
    std::mutex mutex;
    std::vector<std::string> lines;
};

Captured& captured()
{
    static Captured instance;
    return instance;
}

class CapturingLogger {
public:
    int channel() const { return framework::logging::channel_framework; }
    const std::string& name() const { return name_; }
    void log(framework::logging::log_level_t, const char*, const char*, int, const std::vector<std::string>& lines)
    {
        const std::lock_guard<std::mutex> lock(captured().mutex);
        captured().lines.insert(captured().lines.end(), lines.begin(), lines.end());
    }

private:
    std::string name_ = "orv-test-capture";
};

}  // namespace

LogCapture::LogCapture()
{
    static const bool registered = [] {
        framework::logging::LoggerList::instance().add(
            framework::logging::Logger(std::make_unique<CapturingLogger>()));
        return true;
    }();
    (void)registered;
    const std::lock_guard<std::mutex> lock(captured().mutex);
    captured().lines.clear();
}

std::vector<std::string> LogCapture::lines() const
{
    const std::lock_guard<std::mutex> lock(captured().mutex);
    return captured().lines;
}

bool LogCapture::contains(const std::string& text) const
{
    for (const std::string& line : lines()) {
        if (line.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace orv::test
