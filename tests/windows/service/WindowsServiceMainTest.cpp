#include "support/ControlSignalRig.hpp"
#include "support/TempFolder.hpp"
#include "support/WaitUntil.hpp"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <csignal>
#include <optional>
#include <regex>
#include <string>
#include <vector>

extern char** environ;

namespace {

using states = std::vector<std::uint32_t>;
using texts = std::vector<std::string>;

// The test child running a dummy service under the dispatcher, with its log in a temporary
// folder; killed by its pid if a test leaves it running.
class ServiceProcess {
public:
    explicit ServiceProcess(const std::string& mode) : log_(folder_ / "service.log")
    {
        std::string program = ORV_SERVICE_CHILD_PATH;
        std::string logPath = log_.string();
        std::string modeArgument = mode;
        char* argv[] = {program.data(), logPath.data(), modeArgument.data(), nullptr};
        if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, environ) != 0) {
            throw std::runtime_error("cannot start " + program);
        }
    }

    ~ServiceProcess()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    void signal(int number) const { ASSERT_EQ(kill(pid_, number), 0); }

    orv::test::ControlSignalRig rig() const
    {
        return orv::test::ControlSignalRig(pid_, [log = log_] { return orv::test::readFile(log); });
    }

    // The states of the logged status lines, in order.
    states statuses() const
    {
        states found;
        for (const auto& state : matches(std::regex(R"(Service orv-test status: [a-z ]+ \((\d+)\))"))) {
            found.push_back(static_cast<std::uint32_t>(std::stoul(state)));
        }
        return found;
    }

    // What the dummy service logged about its calls, in order.
    texts calls() const { return matches(std::regex(R"(dummy: (.*?) \[)")); }

    bool logHas(const std::string& text) const { return orv::test::readFile(log_).find(text) != std::string::npos; }

    // The exit status once the process has ended by itself within the deadline.
    std::optional<int> waitForExit()
    {
        int status = 0;
        const bool ended = orv::test::waitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; });
        if (!ended) {
            return std::nullopt;
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    // The first group of every log line that matches `pattern`.
    texts matches(const std::regex& pattern) const
    {
        texts found;
        for (const auto& line : orv::test::readLines(log_)) {
            std::smatch match;
            if (std::regex_search(line, match, pattern)) {
                found.push_back(match[1]);
            }
        }
        return found;
    }

    orv::test::TempFolder folder_;
    std::filesystem::path log_;
    pid_t pid_ = -1;
};

// One signal, then what must be in the log before the next one is sent.
struct Step {
    int signal;
    std::size_t statuses;
    std::size_t calls;
    std::string answer = {};
};

struct Scenario {
    const char* name;
    std::vector<Step> steps;
    states expectedStatuses;
    texts expectedCalls;
};

// The second "stop" is the one the dispatcher gives the service when it takes it down.
TEST(WindowsServiceMain, SignalsDriveTheServiceThroughItsStates)
{
    const Scenario scenarios[] = {
        {"stop", {{SIGTERM, 4, 2}}, {2, 4, 3, 1}, {"run orv-test", "stop", "stop", "dispatcher returned"}},
        {"interrupt", {{SIGINT, 4, 2}}, {2, 4, 3, 1}, {"run orv-test", "stop", "stop", "dispatcher returned"}},
        {"pause, continue, stop",
         {{SIGUSR1, 4, 2}, {SIGUSR2, 5, 3}, {SIGTERM, 7, 4}},
         {2, 4, 6, 7, 4, 3, 1},
         {"run orv-test", "pause", "continue", "stop", "stop", "dispatcher returned"}},
        {"stop while paused",
         {{SIGUSR1, 4, 2}, {SIGTERM, 6, 3}},
         {2, 4, 6, 7, 3, 1},
         {"run orv-test", "pause", "stop", "stop", "dispatcher returned"}},
        {"unknown and refused controls",
         {{SIGHUP, 2, 1, "answered control 6 with 120"},
          {SIGUSR2, 2, 1, "answered control 3 with 1061"},
          {SIGUSR1, 4, 2},
          {SIGUSR1, 4, 2, "answered control 2 with 1061"},
          {SIGTERM, 6, 3}},
         {2, 4, 6, 7, 3, 1},
         {"run orv-test", "pause", "stop", "stop", "dispatcher returned"}},
    };
    for (const auto& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        ServiceProcess service("normal");
        ASSERT_TRUE(orv::test::waitUntil([&] { return service.statuses().size() >= 2 && service.calls().size() >= 1; }))
            << "the service did not start";
        for (const auto& step : scenario.steps) {
            service.signal(step.signal);
            ASSERT_TRUE(orv::test::waitUntil([&] {
                return service.statuses().size() >= step.statuses && service.calls().size() >= step.calls &&
                       (step.answer.empty() || service.logHas(step.answer));
            })) << "after signal " << step.signal;
        }
        EXPECT_EQ(service.waitForExit(), 0);
        EXPECT_EQ(service.statuses(), scenario.expectedStatuses);
        EXPECT_EQ(service.calls(), scenario.expectedCalls);
    }
}

// Pauses and continues that come faster than the service acts on them end in the state the last
// one asks for. A pause and a continue sent so close together that both are pending at once have
// no order the process can see; they count as a pause, then a continue.
TEST(WindowsServiceMain, PausesAndContinuesInQuickSuccessionEndInTheStateOfTheLast)
{
    constexpr int rounds = 50;
    const struct {
        const char* name;
        bool fromPaused;
        std::vector<int> signals;
        bool eachTaken;  // before the next is sent; otherwise all back to back
        std::uint32_t expected;
    } cases[] = {
        {"pause, continue back to back", false, {SIGUSR1, SIGUSR2}, false, 4},
        {"pause, continue back to back from paused", true, {SIGUSR1, SIGUSR2}, false, 4},
        {"continue, pause, each taken", false, {SIGUSR2, SIGUSR1}, true, 7},
        {"continue, pause, each taken from paused", true, {SIGUSR2, SIGUSR1}, true, 7},
        {"pause, continue, each taken from paused", true, {SIGUSR1, SIGUSR2}, true, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceProcess service("normal");
        const auto rig = service.rig();
        ASSERT_TRUE(orv::test::waitUntil([&] { return rig.lastState() == 4u; })) << "the service did not start";
        if (c.fromPaused) {
            ASSERT_TRUE(rig.sendTaken(SIGUSR1));
            ASSERT_TRUE(rig.waitUntilApplied());
            ASSERT_EQ(rig.lastState(), 7u);
        }
        for (int round = 0; round < rounds; ++round) {
            for (int signal : c.signals) {
                if (c.eachTaken) {
                    ASSERT_TRUE(rig.sendTaken(signal)) << "round " << round;
                } else {
                    rig.send(signal);
                }
            }
        }
        ASSERT_TRUE(rig.waitUntilApplied());
        EXPECT_EQ(rig.lastState(), c.expected);
        service.signal(SIGTERM);
        EXPECT_EQ(service.waitForExit(), 0);
        EXPECT_EQ(rig.lastState(), 1u);
        const texts calls = service.calls();
        ASSERT_GE(calls.size(), 3u);
        EXPECT_EQ(std::vector<std::string>(calls.end() - 3, calls.end()),
                  (texts{"stop", "stop", "dispatcher returned"}));
    }
}

TEST(WindowsServiceMain, FailingRunIsReportedStoppedAndTheDispatcherReturns)
{
    ServiceProcess service("failing-run");
    EXPECT_EQ(service.waitForExit(), 0);
    const states all = service.statuses();
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all.front(), 2u);
    EXPECT_EQ(all.back(), 1u);
    EXPECT_EQ(std::count(all.begin(), all.end(), 3u), 0) << "nobody asked it to stop";
    EXPECT_TRUE(service.logHas("stopped because its work failed"));
    EXPECT_EQ(service.calls(), (texts{"run orv-test", "stop", "dispatcher returned"}));
}

}  // namespace
