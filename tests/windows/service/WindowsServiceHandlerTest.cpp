/*
 * Sends service controls to a WindowsServiceHandler and compares the answer codes, the order of
 * the reported states and the calls that reach the service object. started() runs a handler over a
 * RecordingService, whose counters sit in a shared Calls that the test reads while the service
 * works on another thread. send() goes through the static entry point with the handler as its
 * context. The states are the Windows ones: 1 stopped, 2 start pending, 3 stop pending, 4 running,
 * 6 pause pending, 7 paused.
 */
#include "windows/service/WindowsServiceHandler.hpp"
#include "windows/service/WindowsServiceException.hpp"

#include "support/LogRecorder.hpp"
#include "support/WaitUntil.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace svc = windows::service;
using svc::WindowsServiceHandler;
using states = std::vector<std::uint32_t>;

// A service object that records its calls; each run or onContinue serves until one more stop
// or pause has come than it has seen.
struct Calls {
    std::mutex mutex;
    std::condition_variable changed;
    int runs = 0, continues = 0, stops = 0, pauses = 0, returned = 0;
    bool failRun = false, failContinue = false, failStop = false, failPause = false;
};

// Holds its record through a shared_ptr, so copies of the service count in the same Calls that the
// test looks at.
class RecordingService {
public:
    explicit RecordingService(std::shared_ptr<Calls> calls) : calls_(std::move(calls)) {}

    void run(const std::vector<std::string>&) { serve(&Calls::runs, calls_->failRun); }
    void onContinue() { serve(&Calls::continues, calls_->failContinue); }
    void stop()
    {
        // Counted before the throw, so a stop that fails still releases the waiting worker.
        end(&Calls::stops);
        if (calls_->failStop) {
            FRAMEWORK_THROW(svc::WindowsServiceException("Access denied.", {5, std::system_category()}));
        }
    }
    void pause()
    {
        // Thrown before the count, so after a failed pause the worker goes on serving.
        if (calls_->failPause) {
            throw std::runtime_error("cannot pause");
        }
        end(&Calls::pauses);
    }

private:
    // Compares totals instead of waiting for an event, so a stop that comes before run has taken
    // the lock is not lost. Example: run gets start 1 and one pause ends it; onContinue then gets
    // 1 + 1 = 2 and needs a second stop or pause.
    void serve(int Calls::*counter, bool fail)
    {
        std::unique_lock<std::mutex> lock(calls_->mutex);
        ++(calls_.get()->*counter);
        const int start = calls_->runs + calls_->continues;
        // A failing call is counted as begun but not in returned; unwinding releases the lock.
        if (fail) {
            throw std::runtime_error("the work failed");
        }
        calls_->changed.wait(lock, [&] { return calls_->stops + calls_->pauses >= start; });
        ++calls_->returned;
        calls_->changed.notify_all();
    }

    void end(int Calls::*counter)
    {
        std::lock_guard<std::mutex> lock(calls_->mutex);
        ++(calls_.get()->*counter);
        calls_->changed.notify_all();
    }

    std::shared_ptr<Calls> calls_;
};

// A handler over a RecordingService whose reported statuses are kept in order.
class HandlerTest : public ::testing::Test {
protected:
    // Also called by hand in the tests that loop over cases, to give each case fresh counters.
    void SetUp() override { calls_ = std::make_shared<Calls>(); }

    WindowsServiceHandler& started()
    {
        handler_ = std::make_unique<WindowsServiceHandler>(
            "orv-test", svc::WindowsService(RecordingService(calls_)), [this](const svc::ServiceStatus& status) {
                // The lock is needed because send() handles controls on another thread, where
                // statuses can be reported.
                std::lock_guard<std::mutex> lock(mutex_);
                reported_.push_back(status.currentState);
            });
        handler_->run({"orv-test"});
        return *handler_;
    }

    std::uint32_t send(std::uint32_t control)
    {
        // A control that blocked the dispatcher would hang every later request: fail instead.
        auto answer = std::async(std::launch::async, [&] {
            return WindowsServiceHandler::handleServiceEvent(control, 0, nullptr, handler_.get());
        });
        if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "control " << control << " blocked the dispatcher";
            // Returning is no way out: the destructor of a future from std::async waits for its
            // task, so the test would hang on the blocked control.
            std::abort();
        }
        return answer.get();
    }

    states reported()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return reported_;
    }

    bool waitFor(int Calls::*counter, int count)
    {
        return orv::test::waitUntil([&] {
            std::lock_guard<std::mutex> lock(calls_->mutex);
            return calls_.get()->*counter >= count;
        });
    }

    std::shared_ptr<Calls> calls_;
    std::mutex mutex_;
    states reported_;
    // Declared last and so destroyed first, while the mutex and the list used by its status
    // callback still exist.
    std::unique_ptr<WindowsServiceHandler> handler_;
};

TEST_F(HandlerTest, StartReportsStartPendingThenRunningAndRunsOnTheWorker)
{
    started();
    // Both states are in the list once the handler's run has returned; the service's own run may
    // begin later, hence the wait below.
    EXPECT_EQ(reported(), (states{2, 4}));
    EXPECT_TRUE(waitFor(&Calls::runs, 1));
    EXPECT_EQ(handler_->status().serviceType, 0x30u);
    // 7 combines the Windows accept bits for stop (1), pause and continue (2) and shutdown (4).
    EXPECT_EQ(handler_->status().controlsAccepted, 7u);
}

TEST_F(HandlerTest, UnknownCodesNullContextAndInterrogateChangeNothing)
{
    started();
    // 120 is the Windows code for a call that is not implemented; a null context gets the same
    // answer.
    for (std::uint32_t control : {0u, 6u, 7u, 15u, 255u, 0xFFFFFFFFu}) {
        EXPECT_EQ(send(control), 120u) << control;
    }
    EXPECT_EQ(WindowsServiceHandler::handleServiceEvent(svc::control_stop, 0, nullptr, nullptr), 120u);
    // Interrogate is accepted, yet adds no status to the list.
    EXPECT_EQ(send(svc::control_interrogate), 0u);
    EXPECT_EQ(reported(), (states{2, 4}));
    EXPECT_EQ(calls_->stops + calls_->pauses, 0);
}

TEST_F(HandlerTest, PauseContinueThenStopReportInOrderAndContinueRunsOnANewWorker)
{
    started();
    EXPECT_EQ(send(svc::control_pause), 0u);
    EXPECT_EQ(reported(), (states{2, 4, 6, 7}));
    EXPECT_TRUE(waitFor(&Calls::returned, 1)) << "run has not returned after the pause";

    EXPECT_EQ(send(svc::control_continue), 0u);
    EXPECT_EQ(reported(), (states{2, 4, 6, 7, 4}));
    EXPECT_TRUE(waitFor(&Calls::continues, 1));

    EXPECT_EQ(send(svc::control_stop), 0u);
    EXPECT_EQ(reported(), (states{2, 4, 6, 7, 4, 3, 1}));
    // Read without waiting, unlike after the pause: stop must not be answered before the worker
    // has returned.
    EXPECT_EQ(calls_->returned, 2);
    EXPECT_EQ(calls_->stops, 1);
}

TEST_F(HandlerTest, StopWhilePausedAndShutdownReportStopPendingThenStopped)
{
    // A second stop is accepted too and reports 3 and 1 again, while the work has returned just
    // once.
    const struct {
        std::vector<std::uint32_t> controls;
        states expected;
    } cases[] = {
        {{svc::control_pause, svc::control_stop}, {2, 4, 6, 7, 3, 1}},
        {{svc::control_shutdown}, {2, 4, 3, 1}},
        {{svc::control_stop, svc::control_stop}, {2, 4, 3, 1, 3, 1}},
    };
    for (const auto& c : cases) {
        SetUp();
        reported_.clear();
        started();
        for (auto control : c.controls) {
            EXPECT_EQ(send(control), 0u) << control;
        }
        EXPECT_EQ(reported(), c.expected);
        EXPECT_EQ(calls_->returned, 1);
        // Ends this handler before the next case clears the list, so none of its statuses can land
        // there.
        handler_.reset();
    }
}

TEST_F(HandlerTest, ContinueOnlyWhenPausedAndPauseOnlyWhenRunning)
{
    started();
    // Continue while running used to join the running worker and never return.
    EXPECT_EQ(send(svc::control_continue), 1061u);
    EXPECT_EQ(send(svc::control_pause), 0u);
    EXPECT_EQ(send(svc::control_pause), 1061u);
    EXPECT_EQ(send(svc::control_continue), 0u);
    EXPECT_EQ(send(svc::control_continue), 1061u);
    EXPECT_EQ(send(svc::control_stop), 0u);
    EXPECT_EQ(send(svc::control_pause), 1061u);
    EXPECT_EQ(send(svc::control_continue), 1061u);
    // The refused controls leave no trace: no status was reported for them and the service was not
    // called.
    EXPECT_EQ(reported(), (states{2, 4, 6, 7, 4, 3, 1}));
    EXPECT_EQ(calls_->pauses, 1);
    EXPECT_EQ(calls_->continues, 1);
}

TEST_F(HandlerTest, FailuresOfTheServiceAreAnsweredAndLogged)
{
    orv::test::LogRecorder log;
    calls_->failPause = true;
    started();
    // An exception without a service error code is answered with 120, and the state stays at pause
    // pending.
    EXPECT_EQ(send(svc::control_pause), 120u);
    EXPECT_EQ(handler_->status().currentState, 6u);
    EXPECT_TRUE(log.contains(framework::logging::warning, "Failed to handle service event."));
    EXPECT_TRUE(log.contains(framework::logging::warning, "cannot pause"));

    calls_->failStop = true;
    // Stop is still taken from pause pending. The answer is the code carried by the exception, 5,
    // and the state stays at stop pending.
    EXPECT_EQ(send(svc::control_stop), 5u);
    EXPECT_EQ(handler_->status().currentState, 3u);
    EXPECT_TRUE(log.contains(framework::logging::warning, "Access denied."));
}

TEST_F(HandlerTest, ServiceWhoseWorkFailsIsReportedStopped)
{
    // The work fails either in the first run or in onContinue after a pause; both must end in the
    // same way.
    const struct {
        bool failRun;
        std::vector<std::uint32_t> controls;
    } cases[] = {
        {true, {}},
        {false, {svc::control_pause, svc::control_continue}},
    };
    for (const auto& c : cases) {
        SetUp();
        reported_.clear();
        orv::test::LogRecorder log;
        calls_->failRun = c.failRun;
        calls_->failContinue = !c.failRun;
        started();
        for (auto control : c.controls) {
            EXPECT_EQ(send(control), 0u);
        }
        // The failure happens on the worker, after the control was answered, so the state has to
        // be polled.
        EXPECT_TRUE(orv::test::waitUntil([&] { return handler_->status().currentState == svc::service_stopped; }));
        const auto all = reported();
        ASSERT_FALSE(all.empty());
        EXPECT_EQ(all.back(), 1u);
        // Stopped must be reported once and last, with no second report from another path.
        EXPECT_EQ(std::count(all.begin(), all.end(), 1u), 1);
        EXPECT_TRUE(log.contains(framework::logging::warning, "the work failed"));
        EXPECT_TRUE(log.contains(framework::logging::error, "stopped because its work failed"));
        handler_.reset();
    }
}

TEST_F(HandlerTest, DestroyingTheHandlerStopsAndJoinsTheWorker)
{
    started();
    // Makes sure the destructor meets a worker that has begun its work.
    EXPECT_TRUE(waitFor(&Calls::runs, 1));
    handler_.reset();
    EXPECT_EQ(calls_->stops, 1);
    // Holds right after the reset only if the destructor has waited for the worker.
    EXPECT_EQ(calls_->returned, 1);
}

TEST(WindowsServiceException, CarriesItsCodeAndTheCodeText)
{
    const svc::WindowsServiceException e("Failed to open the service.", {2, std::system_category()});
    EXPECT_EQ(e.code().value(), 2);
    ASSERT_EQ(e.tags().size(), 1u);
    EXPECT_EQ(e.tags()[0].first, "windows::service::service_error_code_");
    // The text comes from the system category, here the errno wording for 2.
    EXPECT_EQ(e.tags()[0].second, "No such file or directory");
}

}  // namespace
