#include "vek/windows/service/AgentLogFile.hpp"

#include "framework/logging/Log.hpp"
#include "framework/logging/LoggerList.hpp"
#include "vek/windows/service/VekWindowsService.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

namespace orv::vek::windows::service {
namespace {

namespace logging = framework::logging;

constexpr mode_t agent_log_folder_mode = 0700;
constexpr char logger_name[] = "orv-logger";

// The log lines of an agent that has no safe log folder.
class StandardErrorLogger {
public:
    explicit StandardErrorLogger(logging::log_level_t level) : level_(level) {}
    int channel() const { return logging::channel_framework; }
    const std::string& name() const { return name_; }
    logging::log_level_t level() const { return level_; }
    void setLevel(logging::log_level_t level) { level_ = level; }
    void log(logging::log_level_t level, const char*, const char*, int, const std::vector<std::string>& lines)
    {
        if (level > level_) {
            return;
        }
        const std::lock_guard<std::mutex> lock(mutex_);
        for (const std::string& line : lines) {
            std::cerr << "vek-service agent: " << line << "\n";
        }
        std::cerr.flush();
    }

private:
    std::string name_ = logger_name;
    logging::log_level_t level_;
    std::mutex mutex_;
};

// Makes the folder (0700) when it is missing; whether it is now a real folder of this user.
bool own_folder(const boost::filesystem::path& folder)
{
    if (::mkdir(folder.c_str(), agent_log_folder_mode) != 0 && errno != EEXIST) {
        return false;
    }
    struct stat status {};
    return ::lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid();
}

}  // namespace

void setup_agent_logger(const boost::filesystem::path& tempFolder, unsigned int port, logging::log_level_t level)
{
    const boost::filesystem::path mrd = tempFolder / "MRD";
    const boost::filesystem::path folder = mrd / "Orvanta";
    if (own_folder(mrd) && own_folder(folder)) {
        setup_logger(folder / ("orv_" + std::to_string(port) + ".log"), level);
        return;
    }
    const auto& loggers = logging::LoggerList::instance();
    if (!loggers.contains(logger_name)) {
        loggers.add(logging::Logger(std::make_unique<StandardErrorLogger>(level)));
    }
    FRAMEWORK_LOG(logging::channel_core, logging::warning,
                  "The agent log folder " << folder << " is not this user's own; logging to standard error");
}

}  // namespace orv::vek::windows::service
