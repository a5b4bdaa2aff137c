/*
 * Checks the file logger from its text formatting up to the files on disk. The format tests call
 * static functions with fixed values, so the expected text is exact; the others run a logger in a
 * temporary folder and read the files back. Existing files are rolled over at start, and the
 * current one again once its counted size reaches the limit, which moves orv.log to orv.1.log and
 * older files one number up. The last test checks the permission bits of new and rolled files
 * under several umasks.
 */
#include "framework/logging/FileLogger.hpp"

#include "support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace logging = framework::logging;
namespace fs = std::filesystem;
using logging::FileLogger;
using orv::test::readLines;
using orv::test::TempFolder;
using orv::test::writeFile;

// Takes calendar values as people write them and turns them into tm fields, which count years from
// 1900 and months from 0: 2024 and 3 become 124 and 2. The fields not set here stay zero.
FileLogger::Time at(int year, int month, int day, int hour, int minute, int second, long micros)
{
    FileLogger::Time time{};
    time.local.tm_year = year - 1900;
    time.local.tm_mon = month - 1;
    time.local.tm_mday = day;
    time.local.tm_hour = hour;
    time.local.tm_min = minute;
    time.local.tm_sec = second;
    time.microseconds = micros;
    return time;
}

FileLogger::Config configAt(const fs::path& path, logging::log_level_t level = logging::full)
{
    FileLogger::Config config;
    config.path = path.string();
    config.level = level;
    return config;
}

TEST(FileLoggerFormat, PrefixAndSuffix)
{
    // 31250 microseconds are padded to six digits, .031250, while a time with 0 microseconds is
    // expected without a fraction. The last argument appears as eight lower-case hex digits.
    EXPECT_EQ(FileLogger::formatPrefix(logging::info, at(2024, 3, 5, 14, 2, 7, 31250), 0x1A3C),
              "INF [2024-Mar-05 14:02:07.031250] [00001a3c]");
    EXPECT_EQ(FileLogger::formatPrefix(logging::error, at(2024, 12, 31, 0, 0, 0, 0), 0xFFFFFFFF),
              "ERR [2024-Dec-31 00:00:00] [ffffffff]");
    EXPECT_EQ(FileLogger::formatSuffix("void f(int)", "src/a.cpp", 12), " [void f(int):src/a.cpp:12]");
}

TEST(FileLoggerFormat, LevelTags)
{
    const std::pair<int, const char*> cases[] = {{0, "ERR"}, {1, "WAR"}, {2, "NOT"}, {3, "INF"},
                                                 {4, "DBG"}, {5, "FUL"}, {9, "FUL"}};
    for (const auto& [level, name] : cases) {
        EXPECT_STREQ(FileLogger::levelName(static_cast<logging::log_level_t>(level)), name);
    }
}

TEST(FileLoggerFormat, RolledFileNames)
{
    // Number 0 is the current file itself. Other numbers go before the extension, or at the end
    // when the name has none.
    EXPECT_EQ(FileLogger::rolledFileName("/d/orv.log", 0), fs::path("/d/orv.log"));
    EXPECT_EQ(FileLogger::rolledFileName("/d/orv.log", 3), fs::path("/d/orv.3.log"));
    EXPECT_EQ(FileLogger::rolledFileName("/d/log", 1), fs::path("/d/log.1"));
}

TEST(FileLoggerWrite, WritesRecordLinesAtOrBelowItsLevel)
{
    TempFolder folder;
    const fs::path path = folder / "sub" / "dir" / "orv.log";
    {
        // The inner scope destroys the logger before the file is read. The test does not create
        // sub and dir, so the logger has to.
        FileLogger logger("test", configAt(path, logging::debug));
        const auto time = at(2024, 3, 5, 14, 2, 7, 31250);
        // full is more detailed than the configured debug, so this record is dropped. The next one
        // has three lines, and each gets its own prefix and suffix.
        logger.write(logging::full, "void f()", "f.cpp", 3, time, 0x1A3C, {"dropped"});
        logger.write(logging::info, "void f()", "f.cpp", 3, time, 0x1A3C, {"a", "b", "c"});
    }
    EXPECT_EQ(readLines(path), (std::vector<std::string>{
                                   "INF [2024-Mar-05 14:02:07.031250] [00001a3c] a [void f():f.cpp:3]",
                                   "INF [2024-Mar-05 14:02:07.031250] [00001a3c] b [void f():f.cpp:3]",
                                   "INF [2024-Mar-05 14:02:07.031250] [00001a3c] c [void f():f.cpp:3]",
                               }));
}

TEST(FileLoggerWrite, FullLevelIsKeptWhenConfiguredFull)
{
    TempFolder folder;
    FileLogger logger("test", configAt(folder / "orv.log", logging::full));
    logger.log(logging::full, "void f()", "f.cpp", 1, {"kept"});
    const auto lines = readLines(folder / "orv.log");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(0, 5), "FUL [");
    EXPECT_NE(lines[0].find("] kept [void f():f.cpp:1]"), std::string::npos);
}

TEST(FileLoggerRollOver, RollsOverWhenSizeReached)
{
    TempFolder folder;
    auto config = configAt(folder / "orv.log");
    config.maxSize = 100;
    FileLogger logger("test", config);
    const auto time = at(2024, 3, 5, 14, 2, 7, 0);
    // Prefix (37) + line (14) + suffix (" [f:g:1]", 8) + 1 = 60 counted characters.
    const std::string text(14, 'x');
    ASSERT_EQ(FileLogger::formatPrefix(logging::info, time, 1).size() + text.size() +
                  FileLogger::formatSuffix("f", "g", 1).size() + 1,
              60u);
    // A count of 60 is under the limit of 100, so the file stays. The second record brings it to
    // 120 and the roll-over follows that write, so both lines end up in orv.1.log and orv.log
    // starts again empty.
    logger.write(logging::info, "f", "g", 1, time, 1, {text});
    EXPECT_FALSE(fs::exists(folder / "orv.1.log"));
    logger.write(logging::info, "f", "g", 1, time, 1, {text});
    EXPECT_EQ(readLines(folder / "orv.1.log").size(), 2u);
    EXPECT_EQ(fs::file_size(folder / "orv.log"), 0u);
    logger.write(logging::info, "f", "g", 1, time, 1, {text});
    EXPECT_EQ(readLines(folder / "orv.log").size(), 1u);
}

TEST(FileLoggerRollOver, StartRollsExistingFilesAndDropsTheOldest)
{
    TempFolder folder;
    writeFile(folder / "orv.log", "current\n");
    writeFile(folder / "orv.1.log", "one\n");
    writeFile(folder / "orv.5.log", "five\n");
    FileLogger logger("test", configAt(folder / "orv.log"));
    EXPECT_EQ(readLines(folder / "orv.1.log"), std::vector<std::string>{"current"});
    EXPECT_EQ(readLines(folder / "orv.2.log"), std::vector<std::string>{"one"});
    // With the default number of backups 5 is the last, so its file is dropped. The gap from 2 to
    // 4 does not disturb the shift.
    EXPECT_FALSE(fs::exists(folder / "orv.5.log"));
    EXPECT_TRUE(fs::exists(folder / "orv.log"));
    EXPECT_EQ(fs::file_size(folder / "orv.log"), 0u);
}

TEST(FileLoggerRollOver, ZeroBackupsDeletesTheFile)
{
    TempFolder folder;
    writeFile(folder / "orv.log", "old\n");
    auto config = configAt(folder / "orv.log");
    config.maxFiles = 0;
    FileLogger logger("test", config);
    EXPECT_FALSE(fs::exists(folder / "orv.1.log"));
    EXPECT_EQ(fs::file_size(folder / "orv.log"), 0u);
}

TEST(FileLoggerRollOver, FailedRollOverKeepsLoggingWithoutThrowing)
{
    TempFolder folder;
    auto config = configAt(folder / "orv.log");
    config.maxSize = 10;
    FileLogger logger("test", config);
    // A non-empty folder in the place of the oldest backup makes every roll-over fail.
    fs::create_directories(folder / "orv.5.log" / "occupied");
    const auto time = at(2024, 3, 5, 14, 2, 7, 0);
    // Each record is over the limit of 10, so both writes try to roll over. Finding both lines in
    // orv.log shows that it is still written to after a failure.
    EXPECT_NO_THROW(logger.write(logging::info, "f", "g", 1, time, 1, {"first"}));
    EXPECT_NO_THROW(logger.write(logging::info, "f", "g", 1, time, 1, {"second"}));
    const auto lines = readLines(folder / "orv.log");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find("second"), std::string::npos);
}

// Sets the process's umask for one scope.
class ScopedUmask {
public:
    // umask returns the old mask as it sets the new one, and the destructor puts that back.
    explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t previous_;
};

fs::perms modeOf(const fs::path& path)
{
    return fs::status(path).permissions() & fs::perms::all;
}

TEST(FileLoggerFiles, AreTheOwnersAloneWhateverTheUmask)
{
    // 0000 lets open's own mode through, 0022 is the usual one, 0277 would leave the owner a file
    // it cannot write again.
    for (const mode_t mask : {0000, 0022, 0277}) {
        SCOPED_TRACE(::testing::Message() << "umask 0" << std::oct << mask);
        TempFolder folder;
        auto config = configAt(folder / "orv.log");
        config.maxSize = 100;
        {
            // Declared before the logger and so destroyed after it: the mask holds for each file
            // the logger opens and is restored before the checks below.
            ScopedUmask scoped(mask);
            FileLogger logger("test", config);
            EXPECT_EQ(modeOf(folder / "orv.log"), FileLogger::file_mode);
            // 60 counted characters a line: every second line rolls the file over.
            const auto time = at(2024, 3, 5, 14, 2, 7, 0);
            // Five records make two roll-overs, after the second and the fourth, which leaves two
            // lines in each backup and the fifth record in orv.log.
            for (int i = 0; i < 5; ++i) {
                logger.write(logging::info, "f", "g", 1, time, 1, {std::string(14, 'x')});
            }
        }
        for (const char* name : {"orv.log", "orv.1.log", "orv.2.log"}) {
            ASSERT_TRUE(fs::exists(folder / name)) << name;
            EXPECT_EQ(modeOf(folder / name), FileLogger::file_mode) << name;
        }
        EXPECT_EQ(readLines(folder / "orv.log").size(), 1u);
    }
}

}  // namespace
