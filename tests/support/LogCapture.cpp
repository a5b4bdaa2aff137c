#include "support/LogCapture.hpp"

#include "framework/logging/Logger.hpp"
#include "framework/logging/LoggerList.hpp"

#include <algorithm>
#include <mutex>

namespace orv::test {

struct LogCapture::Sink {
    mutable std::mutex mutex;
    std::vector<CapturedLine> lines;
};

namespace {

namespace logging = framework::logging;

// The one logger registered for the program; it hands each record to the live captures.
class Recorder {
public:
    static Recorder& instance()
    {
        static Recorder* const recorder = [] {
            auto* created = new Recorder();
            logging::LoggerList::instance().add(logging::Logger(std::make_unique<Forwarder>(created)));
            return created;
        }();
        return *recorder;
    }

    void attach(const std::shared_ptr<LogCapture::Sink>& sink)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        sinks_.push_back(sink);
    }

    void detach(const std::shared_ptr<LogCapture::Sink>& sink)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        sinks_.erase(std::remove(sinks_.begin(), sinks_.end(), sink), sinks_.end());
    }

private:
    class Forwarder {
    public:
        explicit Forwarder(Recorder* recorder) : recorder_(recorder) {}
        int channel() const { return logging::channel_framework; }
        const std::string& name() const { return name_; }
        void log(logging::log_level_t level, const char* function, const char*, int,
                 const std::vector<std::string>& lines)
        {
            recorder_->deliver(level, function, lines);
        }

    private:
        Recorder* recorder_;
        std::string name_ = "orv-test-capture";
    };

    void deliver(logging::log_level_t level, const char* function, const std::vector<std::string>& lines)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& sink : sinks_) {
            std::lock_guard<std::mutex> sinkLock(sink->mutex);
            for (const auto& line : lines) {
                sink->lines.push_back({level, function ? function : "", line});
            }
        }
    }

    std::mutex mutex_;
    std::vector<std::shared_ptr<LogCapture::Sink>> sinks_;
};

}  // namespace

LogCapture::LogCapture() : sink_(std::make_shared<Sink>())
{
    Recorder::instance().attach(sink_);
}

LogCapture::~LogCapture()
{
    Recorder::instance().detach(sink_);
}

std::vector<CapturedLine> LogCapture::lines() const
{
    std::lock_guard<std::mutex> lock(sink_->mutex);
    return sink_->lines;
}

bool LogCapture::contains(const std::string& fragment) const
{
    const auto captured = lines();
    return std::any_of(captured.begin(), captured.end(),
                       [&](const CapturedLine& line) { return line.text.find(fragment) != std::string::npos; });
}

bool LogCapture::contains(const std::string& fragment, framework::logging::log_level_t level) const
{
    const auto captured = lines();
    return std::any_of(captured.begin(), captured.end(), [&](const CapturedLine& line) {
        return line.level == level && line.text.find(fragment) != std::string::npos;
    });
}

std::string LogCapture::text() const
{
    std::string out;
    for (const auto& line : lines()) {
        out += line.text;
        out += '\n';
    }
    return out;
}

}  // namespace orv::test
