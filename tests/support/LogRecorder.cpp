/*
 * Gives each recorder its own logger, which appends records to a State that both hold through a
 * shared_ptr. Records enter through log() under the State's mutex, and the queries read them under
 * the same mutex. The registered logger stays behind when the recorder dies, so the destructor
 * switches recording off instead of removing it.
 */
#include "support/LogRecorder.hpp"

#include "framework/logging/Logger.hpp"
#include "framework/logging/LoggerList.hpp"

#include <atomic>
#include <mutex>

namespace orv::test {

struct LogRecorder::State {
    std::mutex mutex;
    bool recording = true;
    std::vector<Entry> entries;
};

namespace {

class RecordingLogger {
public:
    RecordingLogger(std::string name, std::shared_ptr<LogRecorder::State> state)
        : name_(std::move(name)), state_(std::move(state))
    {
    }
    int channel() const { return framework::logging::channel_framework; }
    const std::string& name() const { return name_; }
    void log(framework::logging::log_level_t level, const char*, const char*, int, const std::vector<std::string>& lines)
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        // The logger outlives its recorder; from then on it drops what it receives instead of
        // filling a State that nobody reads.
        if (!state_->recording) {
            return;
        }
        std::string text;
        for (const auto& line : lines) {
            text += (text.empty() ? "" : "\n") + line;
        }
        state_->entries.push_back({level, lines, std::move(text)});
    }

private:
    std::string name_;
    std::shared_ptr<LogRecorder::State> state_;
};

}  // namespace

LogRecorder::LogRecorder() : state_(std::make_shared<State>())
{
    // The atomic counter keeps the names distinct even across threads: test-recorder-1,
    // test-recorder-2 and so on.
    static std::atomic<int> count{0};
    const std::string name = "test-recorder-" + std::to_string(++count);
    framework::logging::LoggerList::instance().add(
        framework::logging::Logger(std::make_unique<RecordingLogger>(name, state_)));
}

LogRecorder::~LogRecorder()
{
    // Waits for a log() in progress, whose entry is then cleared with the rest. The State itself
    // lives on in the logger.
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->recording = false;
    state_->entries.clear();
}

std::vector<LogRecorder::Entry> LogRecorder::entries() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->entries;
}

bool LogRecorder::contains(framework::logging::log_level_t level, const std::string& text) const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    for (const auto& entry : state_->entries) {
        // Searches the joined text, so a match can run across the lines of one record but not
        // across two records.
        if (entry.level == level && entry.text.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> LogRecorder::linesStartingWith(const std::string& prefix) const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    std::vector<std::string> found;
    for (const auto& entry : state_->entries) {
        for (const auto& line : entry.lines) {
            // Here each line is tested on its own, so one record can yield several results.
            if (line.compare(0, prefix.size(), prefix) == 0) {
                found.push_back(line);
            }
        }
    }
    return found;
}

void LogRecorder::clear()
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->entries.clear();
}

}  // namespace orv::test
