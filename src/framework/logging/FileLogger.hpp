#pragma once

#include "framework/logging/LogLevel.hpp"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace framework::logging {

// Writes log records to a text file and rolls it over to numbered backups (orv.1.log ...).
// Log lines tell what the service did for whom: every file it opens is the owner's alone
// (file_mode, whatever the umask), and backups keep that mode as they are renamed.
class FileLogger {
public:
    struct Config {
        std::string path = "logfile.log";
        log_level_t level = info;
        int maxFiles = 5;
        std::uint64_t maxSize = 5242880;
    };

    // Local time with microseconds, as written in every line.
    struct Time {
        std::tm local;
        long microseconds;
    };

    static constexpr std::filesystem::perms file_mode =
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;

    // Creates the folder of the path, rolls existing files over once and opens a new file;
    // folder creation and roll-over failures propagate.
    FileLogger(std::string name, Config config);
    ~FileLogger();

    FileLogger(const FileLogger&) = delete;
    FileLogger& operator=(const FileLogger&) = delete;

    int channel() const { return channel_; }
    const std::string& name() const { return name_; }
    log_level_t level() const;
    void setLevel(log_level_t level);

    void log(log_level_t level, const char* function, const char* file, int line,
             const std::vector<std::string>& lines);
    // Writes one record at the given time and thread; never throws.
    void write(log_level_t level, const char* function, const char* file, int line, const Time& time,
               unsigned long threadId, const std::vector<std::string>& lines);

    static Time now();
    static unsigned long currentThreadId();
    static const char* levelName(log_level_t level);
    static std::string formatTime(const Time& time);
    static std::string formatPrefix(log_level_t level, const Time& time, unsigned long threadId);
    static std::string formatSuffix(const char* function, const char* file, int line);
    static std::filesystem::path rolledFileName(const std::filesystem::path& path, int index);

private:
    struct CloseFile {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };

    void rotate();
    void rollOverAndReopen();
    // Opens the path with file_mode; a failure leaves no file, and lines are dropped until the next
    // roll-over opens one.
    void open(bool truncate);

    int channel_ = channel_framework;
    std::string name_;
    Config config_;
    std::uint64_t size_ = 0;
    std::unique_ptr<std::FILE, CloseFile> file_;
    mutable std::mutex mutex_;
};

}  // namespace framework::logging
