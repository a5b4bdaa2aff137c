/*
 * Gathers log lines in one process-wide store that every LogCapture object shares. The constructor
 * registers the logger on first use and then empties the store, so building a second capture also
 * drops what the first had gathered. The queries search a copy of the store, not the store itself.
 */
#include "support/LogCapture.hpp"

#include "framework/logging/Logger.hpp"
#include "framework/logging/LoggerList.hpp"

#include <memory>
#include <mutex>

namespace orv::test {
namespace {

namespace logging = framework::logging;

struct Store {
    std::mutex mutex;
    std::vector<CapturedLine> lines;
};

Store& store()
{
    // Never deleted, so a line logged while the process exits still finds a live mutex and vector.
    static Store* instance = new Store();
    return *instance;
}

class CapturingLogger {
public:
    int channel() const { return logging::channel_framework; }
    const std::string& name() const { return name_; }
    void log(logging::log_level_t level, const char*, const char*, int, const std::vector<std::string>& lines)
    {
        std::lock_guard<std::mutex> lock(store().mutex);
        // One entry per line: a record of two lines becomes two entries of the same level, and
        // contains() cannot match across them.
        for (const auto& line : lines) {
            store().lines.push_back({level, line});
        }
    }

private:
    std::string name_ = "orv-test-log-capture";
};

}  // namespace

LogCapture::LogCapture()
{
    static const bool registered = [] {
        logging::LoggerList::instance().add(logging::Logger(std::make_unique<CapturingLogger>()));
        return true;
    }();
    (void)registered;
    clear();
}

std::vector<CapturedLine> LogCapture::lines() const
{
    std::lock_guard<std::mutex> lock(store().mutex);
    return store().lines;
}

std::vector<std::string> LogCapture::linesStartingWith(const std::string& prefix) const
{
    std::vector<std::string> found;
    for (const auto& line : lines()) {
        // A line shorter than the prefix compares unequal; an empty prefix matches every line.
        if (line.text.compare(0, prefix.size(), prefix) == 0) {
            found.push_back(line.text);
        }
    }
    return found;
}

bool LogCapture::contains(const std::string& text, logging::log_level_t level) const
{
    for (const auto& line : lines()) {
        if (line.level == level && line.text.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

void LogCapture::clear()
{
    std::lock_guard<std::mutex> lock(store().mutex);
    store().lines.clear();
}

}  // namespace orv::test
