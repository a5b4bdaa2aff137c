#include "framework/logging/Log.hpp"
#include "framework/logging/LoggerList.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace logging = framework::logging;

struct Delivered {
    int level;
    std::vector<std::string> lines;
};

// Records what it is given into a list the test keeps.
class RecordingLogger {
public:
    RecordingLogger(std::string name, int channel, std::shared_ptr<std::vector<Delivered>> out)
        : name_(std::move(name)), channel_(channel), out_(std::move(out))
    {
    }
    int channel() const { return channel_; }
    const std::string& name() const { return name_; }
    void log(logging::log_level_t level, const char*, const char*, int, const std::vector<std::string>& lines)
    {
        out_->push_back({level, lines});
    }

private:
    std::string name_;
    int channel_;
    std::shared_ptr<std::vector<Delivered>> out_;
};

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

std::shared_ptr<std::vector<Delivered>> addRecorder(const logging::LoggerList& list, const std::string& name,
                                                    int channel)
{
    auto out = std::make_shared<std::vector<Delivered>>();
    list.add(logging::Logger(std::make_unique<RecordingLogger>(name, channel, out)));
    return out;
}

logging::LogRecord record(int channel, std::vector<std::string> lines = {"text"})
{
    return logging::LogRecord{"file.cpp", "void f()", channel, 7, logging::info, std::move(lines)};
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
    EXPECT_TRUE(list.contains("orv-logger"));
    EXPECT_FALSE(list.contains("Orv-logger"));
    list.write(record(0));
    EXPECT_EQ(first->size(), 1u);
}

TEST(LoggerList, FailingLoggerNeitherThrowsNorStopsOthers)
{
    logging::LoggerList list;
    list.add(logging::Logger(std::make_unique<ThrowingLogger>()));
    auto after = addRecorder(list, "after", 0);
    EXPECT_NO_THROW(list.write(record(0)));
    EXPECT_EQ(after->size(), 1u);
}

// The front goes through the process registry; each test uses its own channel-0 recorder name.
TEST(LoggingFront, LogKeepsLineFeedsInOneLineAndExceptionsSplit)
{
    auto out = addRecorder(logging::LoggerList::instance(), "front-test", 0);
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
    EXPECT_EQ(out->back().lines.size(), 3u);
    EXPECT_EQ(out->back().lines[0], "framework::InvalidArgumentException: Bad.");

    FRAMEWORK_LOG(logging::channel_core, logging::info, "wide " << std::wstring(L"caf\u00e9 \u20ac") << " " << 5);
    ASSERT_EQ(out->size(), 3u);
    EXPECT_EQ(out->back().lines[0], "wide caf\xC3\xA9 \xE2\x82\xAC 5");
}

}  // namespace
