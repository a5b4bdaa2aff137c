/*
 * Appends log records to one text file and, once enough has been written, shifts that file into a
 * chain of numbered backups and starts a fresh one. Construction first rolls over what an earlier
 * run left, so the size count can start at zero. From there log takes the mutex, stamps the record
 * with time and thread and hands it to write, which formats each line and triggers the roll-over.
 * Reading or changing the level takes the same mutex, so it cannot interleave with a record.
 */
#include "framework/logging/FileLogger.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iomanip>
#include <sstream>

namespace framework::logging {

namespace fs = std::filesystem;

FileLogger::FileLogger(std::string name, Config config) : name_(std::move(name)), config_(std::move(config))
{
    const fs::path folder = fs::path(config_.path).parent_path();
    // A bare name such as "logfile.log" has an empty parent path, and then there is no folder to
    // create.
    if (!folder.empty() && !fs::exists(folder)) {
        fs::create_directories(folder);
    }
    rotate();
    open(false);
}

FileLogger::~FileLogger() = default;

log_level_t FileLogger::level() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return config_.level;
}

void FileLogger::setLevel(log_level_t level)
{
    std::lock_guard<std::mutex> lock(mutex_);
    config_.level = level;
}

void FileLogger::open(bool truncate)
{
    file_.reset();
    // Close-on-exec: the dialog and command processes the service starts must not inherit its log.
    const int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | (truncate ? O_TRUNC : 0);
    const auto mode = static_cast<mode_t>(file_mode);
    const int descriptor = ::open(config_.path.c_str(), flags, mode);
    if (descriptor < 0) {
        return;
    }
    // The mode given to open is narrowed by the umask, and a file left by a failed roll-over keeps
    // whatever mode it had.
    ::fchmod(descriptor, mode);
    file_.reset(::fdopen(descriptor, "a"));
    // fdopen takes the descriptor over only when it succeeds; otherwise it must be closed here or
    // it leaks.
    if (!file_) {
        ::close(descriptor);
    }
}

void FileLogger::log(log_level_t level, const char* function, const char* file, int line,
                     const std::vector<std::string>& lines)
{
    std::lock_guard<std::mutex> lock(mutex_);
    write(level, function, file, line, now(), currentThreadId(), lines);
}

void FileLogger::write(log_level_t level, const char* function, const char* file, int line, const Time& time,
                       unsigned long threadId, const std::vector<std::string>& lines)
{
    // Reads config_.level directly because log already holds mutex_, which is not recursive:
    // calling level() here would deadlock.
    if (level > config_.level) {
        return;
    }
    const std::string prefix = formatPrefix(level, time, threadId);
    const std::string suffix = formatSuffix(function, file, line);
    for (const auto& text : lines) {
        if (file_) {
            std::FILE* const out = file_.get();
            std::fwrite(prefix.data(), 1, prefix.size(), out);
            std::fputc(' ', out);
            std::fwrite(text.data(), 1, text.size(), out);
            std::fwrite(suffix.data(), 1, suffix.size(), out);
            std::fputc('\n', out);
        }
        // Counted even while no file is open, so that the limit is still reached and the roll-over
        // gets its chance to open one.
        size_ += prefix.size() + text.size() + suffix.size() + 1;
        // Checked after each line rather than each record, so the lines of one record can end up
        // in two files.
        if (size_ >= config_.maxSize) {
            rollOverAndReopen();
        }
    }
    if (file_) {
        std::fflush(file_.get());
    }
}

void FileLogger::rollOverAndReopen()
{
    file_.reset();
    size_ = 0;
    try {
        rotate();
        open(true);
    } catch (const std::exception& e) {
        // A failed roll-over keeps the current file growing instead of losing every later line;
        // the next roll-over is tried after another maxSize bytes.
        std::fprintf(stderr, "log roll-over of %s failed: %s\n", config_.path.c_str(), e.what());
        open(false);
    }
}

void FileLogger::rotate()
{
    const fs::path path(config_.path);
    const fs::path last = rolledFileName(path, config_.maxFiles);
    // The oldest backup makes room first. With maxFiles 0 this is the current file itself, which
    // is deleted, and the loop below does nothing.
    if (fs::exists(last)) {
        fs::remove(last);
    }
    // Runs from the highest number down so that each target name is already free: with maxFiles 5,
    // .4 becomes .5, then .3 becomes .4, and at last the current file becomes .1. Counting upwards
    // would overwrite backups.
    for (int n = config_.maxFiles - 1; n >= 0; --n) {
        const fs::path from = rolledFileName(path, n);
        if (fs::exists(from)) {
            fs::rename(from, rolledFileName(path, n + 1));
        }
    }
}

fs::path FileLogger::rolledFileName(const fs::path& path, int index)
{
    if (index == 0) {
        return path;
    }
    // The number goes before the last extension: "logs/app.log" with index 2 gives
    // "logs/app.2.log".
    return path.parent_path() /
           (path.stem().string() + "." + std::to_string(index) + path.extension().string());
}

FileLogger::Time FileLogger::now()
{
    const auto current = std::chrono::system_clock::now();
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(current.time_since_epoch()).count();
    // Splits one clock reading, so both parts belong to the same instant: 1700000000123456 gives
    // 1700000000 seconds and 123456 microseconds.
    const std::time_t seconds = static_cast<std::time_t>(micros / 1000000);
    Time time{};
    localtime_r(&seconds, &time.local);
    time.microseconds = static_cast<long>(micros % 1000000);
    return time;
}

unsigned long FileLogger::currentThreadId()
{
    return static_cast<unsigned long>(gettid());
}

const char* FileLogger::levelName(log_level_t level)
{
    switch (level) {
    case error: return "ERR";
    case warning: return "WAR";
    case notify: return "NOT";
    case info: return "INF";
    case debug: return "DBG";
    default: return "FUL";
    }
}

std::string FileLogger::formatTime(const Time& time)
{
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::ostringstream out;
    out << std::setfill('0') << std::setw(4) << (time.local.tm_year + 1900) << '-'
        << months[(time.local.tm_mon % 12 + 12) % 12] << '-' << std::setw(2) << time.local.tm_mday << ' '
        << std::setw(2) << time.local.tm_hour << ':' << std::setw(2) << time.local.tm_min << ':' << std::setw(2)
        << time.local.tm_sec;
    // The fraction is left out when it is zero; 42 microseconds are padded to ".000042".
    if (time.microseconds != 0) {
        out << '.' << std::setw(6) << time.microseconds;
    }
    return out.str();
}

std::string FileLogger::formatPrefix(log_level_t level, const Time& time, unsigned long threadId)
{
    std::ostringstream out;
    // setw holds for the next value only, so the padding applies to the thread id alone: 4660 is
    // written as 00001234.
    out << levelName(level) << " [" << formatTime(time) << "] [" << std::hex << std::setfill('0') << std::setw(8)
        << threadId << "]";
    return out.str();
}

std::string FileLogger::formatSuffix(const char* function, const char* file, int line)
{
    std::ostringstream out;
    out << " [" << (function ? function : "") << ":" << (file ? file : "") << ":" << line << "]";
    return out.str();
}

}  // namespace framework::logging
