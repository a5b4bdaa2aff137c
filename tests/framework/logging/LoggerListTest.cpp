/*
 * Checks how a record travels from the logging front through the registry to single loggers. A
 * LoggerList routes by channel, with a logger on channel 0 receiving every channel, and its keeps
 * function tells whether a level is wanted on a channel, so that the front can skip building a
 * message. The tests add recorders that write into a list shared with the test, which stays
 * readable after the logger is handed over or destroyed. The LoggerList tests use a local
 * registry; the front tests use the process-wide one and must take their recorders out again.
 */
#include "framework/logging/FileLogger.hpp"
#include "framework/logging/Log.hpp"
#include "framework/logging/LoggerList.hpp"

#include "support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace logging = framework::logging;

// One log call as a recorder received it: a record is one entry, however many lines it has.
struct Delivered {
    int level;
    std::vector<std::string> lines;
};

// Records what it is given into a list the test keeps.
class RecordingLogger {
public:
    // out is shared because the registry takes ownership of the logger, and the test has no other
    // way to see what arrived.
    RecordingLogger(std::string name, int channel, std::shared_ptr<std::vector<Delivered>> out)
        : name_(std::move(name)), channel_(channel), out_(std::move(out))
    {
    }
    int channel() const { return channel_; }
    const std::string& name() const { return name_; }
    // Accepts every level. The function, file and line number are ignored, so tests on them need
    // another logger.
    void log(logging::log_level_t level, const char*, const char*, int, const std::vector<std::string>& lines)
    {
        out_->push_back({level, lines});
    }

private:
    std::string name_;
    int channel_;
    std::shared_ptr<std::vector<Delivered>> out_;
};

// A recorder that states the level it keeps, as the file logger does, and drops the rest itself.
class LevelledRecorder : public RecordingLogger {
public:
    LevelledRecorder(std::string name, int channel, logging::log_level_t level,
                     std::shared_ptr<std::vector<Delivered>> out)
        : RecordingLogger(std::move(name), channel, std::move(out)), level_(level)
    {
    }
    logging::log_level_t level() const { return level_; }
    void setLevel(logging::log_level_t level) { level_ = level; }
    // log is not virtual, so this hides the base's version instead of overriding it. The filter
    // runs only when the Logger is built from a LevelledRecorder pointer, as addLevelled does.
    void log(logging::log_level_t level, const char* function, const char* file, int line,
             const std::vector<std::string>& lines)
    {
        if (level <= level_) {
            RecordingLogger::log(level, function, file, line, lines);
        }
    }

private:
    logging::log_level_t level_;
};

// Derives from no logger interface, like RecordingLogger: logging::Logger takes it by its channel,
// name and log members.
class ThrowingLogger {
public:
    int channel() const { return 0; }
    const std::string& name() const { return name_; }
    void log(logging::log_level_t, const char*, const char*, int, const std::vector<std::string>&)
    {
        throw std::runtime_error("disk gone");
    }

private:
    std::string name_ = "throwing";
};

// The list can be const because add is a const member, which lets the same helper serve a local
// list and the process registry. An exception from add, as for a name already taken, passes on to
// the caller.
std::shared_ptr<std::vector<Delivered>> addRecorder(const logging::LoggerList& list, const std::string& name,
                                                    int channel)
{
    auto out = std::make_shared<std::vector<Delivered>>();
    list.add(logging::Logger(std::make_unique<RecordingLogger>(name, channel, out)));
    return out;
}

std::shared_ptr<std::vector<Delivered>> addLevelled(const logging::LoggerList& list, const std::string& name,
                                                    int channel, logging::log_level_t level)
{
    auto out = std::make_shared<std::vector<Delivered>>();
    list.add(logging::Logger(std::make_unique<LevelledRecorder>(name, channel, level, out)));
    return out;
}

// Only the channel has to be given: by default the record holds the single line "text" at level
// info.
logging::LogRecord record(int channel, std::vector<std::string> lines = {"text"},
                          logging::log_level_t level = logging::info)
{
    return logging::LogRecord{"file.cpp", "void f()", channel, 7, level, std::move(lines)};
}

constexpr int other_channel = 0x50000;

// The most detailed level the list lets through on a channel; nullopt when it lets nothing through.
std::optional<int> threshold(const logging::LoggerList& list, int channel)
{
    std::optional<int> highest;
    // Tries each level from error up to full and remembers the last one let through. A gap below
    // that level would not show in the result.
    for (int level = logging::error; level <= logging::full; ++level) {
        if (list.keeps(channel, static_cast<logging::log_level_t>(level))) {
            highest = level;
        }
    }
    return highest;
}

using Thresholds = std::vector<std::pair<int, std::optional<int>>>;

// One test checks the same channels after several changes, so when tells in a failure message
// which change came before.
void expectThresholds(const logging::LoggerList& list, const Thresholds& expected, const char* when)
{
    for (const auto& [channel, level] : expected) {
        EXPECT_EQ(threshold(list, channel), level) << when << ", channel 0x" << std::hex << channel;
    }
}

TEST(LoggerList, RoutesByChannelAndChannelZeroReceivesAll)
{
    logging::LoggerList list;
    auto core = addRecorder(list, "core", logging::channel_core);
    auto all = addRecorder(list, "all", logging::channel_framework);
    for (int channel : {logging::channel_framework, logging::channel_readerapi, logging::channel_core,
                        logging::channel_windows_service}) {
        list.write(record(channel));
    }
    // Of the four records core gets the one on its own channel. The record on channel 0 does not
    // reach it: channel 0 means every channel for a logger, not for a record.
    EXPECT_EQ(core->size(), 1u);
    EXPECT_EQ(all->size(), 4u);
}

TEST(LoggerList, RefusesSecondLoggerOfSameName)
{
    logging::LoggerList list;
    auto first = addRecorder(list, "orv-logger", 0);
    try {
        addRecorder(list, "orv-logger", 0);
        FAIL() << "duplicate name accepted";
    } catch (const framework::InvalidArgumentException& e) {
        EXPECT_STREQ(e.what(), "The logger is already registered.");
    }
    // A refused add has to leave the first logger registered and working. Names are compared with
    // case, so "Orv-logger" is a different one.
    EXPECT_TRUE(list.contains("orv-logger"));
    EXPECT_FALSE(list.contains("Orv-logger"));
    list.write(record(0));
    EXPECT_EQ(first->size(), 1u);
}

TEST(LoggerList, FailingLoggerNeitherThrowsNorStopsOthers)
{
    logging::LoggerList list;
    // Added ahead of the recorder, whose one delivery shows that the exception did not end the
    // write for the others.
    list.add(logging::Logger(std::make_unique<ThrowingLogger>()));
    auto after = addRecorder(list, "after", 0);
    EXPECT_NO_THROW(list.write(record(0)));
    EXPECT_EQ(after->size(), 1u);
}

TEST(LoggerList, RemoveAllDestroysEveryLoggerAndKeepsNothing)
{
    logging::LoggerList list;
    auto core = addRecorder(list, "core", logging::channel_core);
    auto all = addRecorder(list, "all", logging::channel_framework);
    list.removeAll();
    EXPECT_FALSE(list.contains("core"));
    // error is the least detailed level, so if it is not kept on the channel, no other level
    // should be.
    EXPECT_FALSE(list.keeps(logging::channel_core, logging::error));
    list.write(record(logging::channel_core));
    EXPECT_TRUE(core->empty());
    EXPECT_TRUE(all->empty());
    // The loggers are gone, not only unlisted: their shared lists have one owner left.
    EXPECT_EQ(core.use_count(), 1);
    // A name is free again.
    addRecorder(list, "core", logging::channel_core);
    list.write(record(logging::channel_core));
    // core belongs to the destroyed recorder. The new one of the same name writes into a list of
    // its own, whose pointer is not kept here.
    EXPECT_TRUE(core->empty());
}

// Takes one list through a series of changes. After each, the threshold of a channel must be the
// most detailed level among the loggers of that channel and those of channel 0, or nullopt without
// such a logger.
TEST(LoggerListThresholds, FollowEveryAddLevelChangeAndRemoval)
{
    logging::LoggerList list;
    const int core = logging::channel_core;
    const int readers = logging::channel_readerapi;
    const int all = logging::channel_framework;
    const int service = logging::channel_windows_service;
    const std::nullopt_t none = std::nullopt;
    expectThresholds(list, {{all, none}, {readers, none}, {core, none}, {service, none}, {other_channel, none}},
                     "no logger");

    addLevelled(list, "core", core, logging::info);
    expectThresholds(list, {{all, none}, {readers, none}, {core, logging::info}, {other_channel, none}},
                     "a core logger at info");

    addLevelled(list, "all", all, logging::warning);
    // core stays at info through its own logger, which is more detailed than warning; channels
    // without a logger of their own get warning.
    expectThresholds(list,
                     {{all, logging::warning}, {readers, logging::warning}, {core, logging::info},
                      {service, logging::warning}, {other_channel, logging::warning}},
                     "and a logger of every channel at warning");

    addLevelled(list, "other", other_channel, logging::full);
    expectThresholds(list, {{readers, logging::warning}, {core, logging::info}, {other_channel, logging::full}},
                     "and a logger of an unlisted channel at full");

    EXPECT_TRUE(list.setLevel("all", logging::debug));
    // debug is more detailed than core's own info, so core now follows the logger of every
    // channel.
    expectThresholds(list, {{all, logging::debug}, {readers, logging::debug}, {core, logging::debug}},
                     "the logger of every channel set to debug");

    EXPECT_TRUE(list.remove("all"));
    EXPECT_TRUE(list.remove("other"));
    // core falls back from debug to info: the threshold has to be worked out again from the
    // loggers that remain, not only raised.
    expectThresholds(list, {{all, none}, {readers, none}, {core, logging::info}, {other_channel, none}},
                     "both removed");

    // An unknown name is reported by false and not by an exception.
    EXPECT_FALSE(list.remove("all"));
    EXPECT_FALSE(list.setLevel("all", logging::full));
    EXPECT_FALSE(list.contains("all"));
}

TEST(LoggerListThresholds, ALoggerThatStatesNoLevelIsGivenEveryRecord)
{
    logging::LoggerList list;
    auto out = addRecorder(list, "unlevelled", logging::channel_core);
    EXPECT_EQ(threshold(list, logging::channel_core), logging::full);
    EXPECT_EQ(threshold(list, logging::channel_readerapi), std::nullopt);
    // 9 lies beyond full, the last level that threshold tries. A logger that states no level has
    // no upper limit, so this record is delivered too.
    list.write(record(logging::channel_core, {"beyond full"}, static_cast<logging::log_level_t>(9)));
    EXPECT_EQ(out->size(), 1u);
}

TEST(LoggerListThresholds, EachLoggerStillKeepsOnlyItsOwnLevel)
{
    orv::test::TempFolder folder;
    logging::LoggerList list;
    logging::FileLogger::Config config;
    config.path = (folder / "orv.log").string();
    config.level = logging::warning;
    list.add(logging::Logger(std::make_unique<logging::FileLogger>("file", config)));
    // With the recorder at debug the list lets info through, so the file logger, at warning, has
    // to drop the next record itself.
    auto recorder = addLevelled(list, "recorder", 0, logging::debug);

    list.write(record(logging::channel_core, {"for the recorder only"}, logging::info));
    EXPECT_EQ(recorder->size(), 1u);
    EXPECT_TRUE(orv::test::readLines(folder / "orv.log").empty());

    // A level set through the registry reaches the logger itself.
    EXPECT_TRUE(list.setLevel("file", logging::info));
    list.write(record(logging::channel_core, {"now for both"}, logging::info));
    const auto lines = orv::test::readLines(folder / "orv.log");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("] now for both ["), std::string::npos) << lines[0];

    // Removing the file logger closes its file: later records do not reach it.
    EXPECT_TRUE(list.remove("file"));
    list.write(record(logging::channel_core, {"after removal"}, logging::error));
    EXPECT_EQ(orv::test::readLines(folder / "orv.log").size(), 1u);
    // The recorder took all three records, two at info and one at error, whatever happened to the
    // file logger.
    EXPECT_EQ(recorder->size(), 3u);
}

// A recorder in the process registry, which the front writes to, for the length of one test.
class RegisteredRecorder {
public:
    // Without a level this registers the kind of recorder that states none and is given every
    // record; with one, the kind that filters.
    RegisteredRecorder(std::string name, int channel, std::optional<logging::log_level_t> level = std::nullopt)
        : name_(std::move(name))
    {
        const auto& registry = logging::LoggerList::instance();
        records_ = level ? addLevelled(registry, name_, channel, *level) : addRecorder(registry, name_, channel);
    }
    // The registry outlives the test, so the name has to be taken out: left in, it would receive
    // the records of later tests and be refused if registered again.
    ~RegisteredRecorder() { logging::LoggerList::instance().remove(name_); }
    RegisteredRecorder(const RegisteredRecorder&) = delete;
    RegisteredRecorder& operator=(const RegisteredRecorder&) = delete;

    const std::vector<Delivered>& records() const { return *records_; }

private:
    std::string name_;
    std::shared_ptr<std::vector<Delivered>> records_;
};

// Counts how often the front streams it, that is how often a message is built.
struct Streamed {
    // A reference, because the object is a temporary inside the macro's argument and the count has
    // to reach the test's variable.
    int& count;
};

std::ostream& operator<<(std::ostream& out, const Streamed& streamed)
{
    ++streamed.count;
    return out << "streamed";
}

// Counts how often the front describes it; one for each exception-logging overload.
template <class Base>
class DescribedException : public Base {
public:
    explicit DescribedException(int& count) : Base("described"), count_(count) {}
    const char* what() const noexcept override
    {
        // what() is const, yet it can count: count_ is a reference, and the int it refers to
        // belongs to the test.
        ++count_;
        return Base::what();
    }

private:
    int& count_;
};

TEST(LoggingFront, BuildsNoMessageNoLoggerKeeps)
{
    RegisteredRecorder recorder("front-filter", logging::channel_core, logging::info);
    int built = 0;
    // Two reasons to skip are tried: a level more detailed than the recorder's info, and a channel
    // without a logger. In both the stream expression must not be evaluated, so built stays 0.
    // This holds only while no other logger in the process registry takes these channels.
    FRAMEWORK_LOG(logging::channel_core, logging::debug, "below " << Streamed{built});
    FRAMEWORK_LOG(logging::channel_readerapi, logging::error, "no logger " << Streamed{built});
    EXPECT_EQ(built, 0);
    EXPECT_TRUE(recorder.records().empty());

    FRAMEWORK_LOG(logging::channel_core, logging::info, "at " << Streamed{built});
    EXPECT_EQ(built, 1);
    ASSERT_EQ(recorder.records().size(), 1u);
    EXPECT_EQ(recorder.records()[0].lines, std::vector<std::string>{"at streamed"});
}

TEST(LoggingFront, DescribesNoExceptionNoLoggerKeeps)
{
    RegisteredRecorder recorder("front-exception-filter", logging::channel_core, logging::warning);
    int described = 0;
    const DescribedException<std::runtime_error> plain(described);
    const DescribedException<framework::logic_exception> logic(described);
    const DescribedException<framework::runtime_exception> runtime(described);
    const auto logAll = [&](logging::log_level_t level) {
        FRAMEWORK_LOG_EXCEPTION(logging::channel_core, level, plain);
        FRAMEWORK_LOG_EXCEPTION(logging::channel_core, level, logic);
        FRAMEWORK_LOG_EXCEPTION(logging::channel_core, level, runtime);
    };
    // info is more detailed than the recorder's warning, so none of the three calls may reach
    // what().
    logAll(logging::info);
    EXPECT_EQ(described, 0);
    EXPECT_TRUE(recorder.records().empty());

    logAll(logging::warning);
    // One for each exception: describing it is expected to call what() exactly once.
    EXPECT_EQ(described, 3);
    EXPECT_EQ(recorder.records().size(), 3u);
}

// The front goes through the process registry; each test uses its own channel-0 recorder name.
TEST(LoggingFront, LogKeepsLineFeedsInOneLineAndExceptionsSplit)
{
    RegisteredRecorder recorder("front-test", 0);
    // records() refers to the recorder's one list, so this pointer shows later records as well.
    const auto* out = &recorder.records();
    logging::log({"void f()", "f.cpp", 1, "first\nsecond"}, logging::channel_core, logging::warning);
    ASSERT_EQ(out->size(), 1u);
    EXPECT_EQ(out->back().level, logging::warning);
    EXPECT_EQ(out->back().lines, std::vector<std::string>{"first\nsecond"});

    struct a_tag {};
    struct b_tag {};
    framework::InvalidArgumentException e("Bad.");
    e << framework::tag<a_tag>(1) << framework::tag<b_tag>(2);
    FRAMEWORK_LOG_EXCEPTION(logging::channel_core, logging::error, e);
    ASSERT_EQ(out->size(), 2u);
    // e carries two tags, and its description arrives as three separate lines in one record, the
    // first with the type and the message.
    EXPECT_EQ(out->back().lines.size(), 3u);
    EXPECT_EQ(out->back().lines[0], "framework::InvalidArgumentException: Bad.");

    FRAMEWORK_LOG(logging::channel_core, logging::info, "wide " << std::wstring(L"caf\u00e9 \u20ac") << " " << 5);
    ASSERT_EQ(out->size(), 3u);
    // The wide string has to arrive as UTF-8: U+00E9 becomes C3 A9 and U+20AC becomes E2 82 AC,
    // between narrow text and a number in the same message.
    EXPECT_EQ(out->back().lines[0], "wide caf\xC3\xA9 \xE2\x82\xAC 5");
}

}  // namespace
