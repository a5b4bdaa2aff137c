/*
 * Drives one service through its states. A control code enters through handleServiceEvent, which
 * finds the handler in the context pointer and passes the code to stop, pause or resume; these act
 * on the worker and report the states around it. The status record is shared with the worker's
 * failure callback and guarded by mutex_, which is released before the worker or the service is
 * called. For that reason a step that ends later checks that the state is still the one it left.
 */
#include "windows/service/WindowsServiceHandler.hpp"

#include "framework/logging/Log.hpp"
#include "windows/service/WindowsServiceException.hpp"

#include <utility>

namespace windows::service {

namespace logging = framework::logging;

// The callback keeps the address of this handler, so the handler must not move; its deleted copy
// operations see to that.
WindowsServiceHandler::WindowsServiceHandler(std::string name, WindowsService service, status_listener listener)
    : name_(std::move(name)),
      listener_(std::move(listener)),
      worker_(std::move(service), [this] { onWorkerFailure(); })
{
}

void WindowsServiceHandler::run(const std::vector<std::string>& arguments)
{
    setState(service_start_pending);
    worker_.start(arguments);
    changeState(service_start_pending, service_running);
}

std::uint32_t WindowsServiceHandler::handleServiceEvent(std::uint32_t control, std::uint32_t, void*, void* context)
{
    // The accepted codes are 1 to 5, so control_param_change, which is 6, is answered with 120
    // here and never reaches handle.
    if (context == nullptr || control < control_stop || control > control_shutdown) {
        return answer_call_not_implemented;
    }
    try {
        return static_cast<WindowsServiceHandler*>(context)->handle(control);
    } catch (const WindowsServiceException& e) {
        FRAMEWORK_LOG(logging::channel_windows_service, logging::warning, "Failed to handle service event.");
        FRAMEWORK_LOG_EXCEPTION(logging::channel_windows_service, logging::warning, e);
        // The number of the error becomes the answer: an exception with code 11 answers 11.
        return static_cast<std::uint32_t>(e.code().value());
    } catch (const std::exception& e) {
        FRAMEWORK_LOG(logging::channel_windows_service, logging::warning, "Failed to handle service event.");
        FRAMEWORK_LOG_EXCEPTION(logging::channel_windows_service, logging::warning, e);
        return answer_call_not_implemented;
    }
}

std::uint32_t WindowsServiceHandler::handle(std::uint32_t control)
{
    switch (control) {
    case control_stop:
    case control_shutdown:
        stop();
        return answer_no_error;
    case control_pause:
        return pause();
    case control_continue:
        return resume();
    default:  // interrogate: the last reported status stands
        return answer_no_error;
    }
}

void WindowsServiceHandler::stop()
{
    // Set whatever the state was, and before the service is told to stop, so that work failing on
    // its way out is not reported as a failure by onWorkerFailure.
    setState(service_stop_pending);
    worker_.service().stop();
    // Stopped may be reported only after the worker has ended. The lock is not held while waiting,
    // because onWorkerFailure needs it.
    worker_.join();
    setState(service_stopped);
}

std::uint32_t WindowsServiceHandler::pause()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (status_.currentState != service_running) {
            FRAMEWORK_LOG(logging::channel_windows_service, logging::warning,
                          "Service " << name_ << " cannot pause while " << state_name(status_.currentState));
            return answer_cannot_accept_control;
        }
        // Check and change share one lock, so of two pauses at the same time only one gets past
        // the check; the other finds pause pending and is answered with 1061.
        status_.currentState = service_pause_pending;
        reportLocked();
    }
    worker_.service().pause();
    changeState(service_pause_pending, service_paused);
    return answer_no_error;
}

std::uint32_t WindowsServiceHandler::resume()
{
    {
        // Only a paused service has a worker whose run has returned; joining a running one
        // would block the dispatcher for good.
        std::lock_guard<std::mutex> lock(mutex_);
        if (status_.currentState != service_paused) {
            FRAMEWORK_LOG(logging::channel_windows_service, logging::warning,
                          "Service " << name_ << " cannot continue while " << state_name(status_.currentState));
            return answer_cannot_accept_control;
        }
    }
    // The thread that ran before the pause has to be joined before the next one starts. The state
    // then goes from paused straight to running, with no continue pending report between.
    worker_.join();
    worker_.startContinue();
    changeState(service_paused, service_running);
    return answer_no_error;
}

// Repeats the current status without changing it; before run that is state 0, logged as "unknown
// (0)".
void WindowsServiceHandler::reportServiceStatus()
{
    std::lock_guard<std::mutex> lock(mutex_);
    reportLocked();
}

ServiceStatus WindowsServiceHandler::status() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return status_;
}

void WindowsServiceHandler::setState(std::uint32_t state)
{
    std::lock_guard<std::mutex> lock(mutex_);
    status_.currentState = state;
    reportLocked();
}

void WindowsServiceHandler::changeState(std::uint32_t from, std::uint32_t to)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // If the work fails during start, the state has gone from 2 to 1, so the change from 2 to 4
    // does nothing and running is not reported.
    if (status_.currentState == from) {
        status_.currentState = to;
        reportLocked();
    }
}

// The caller must hold mutex_; it is not recursive, so locking it again here would be an error.
void WindowsServiceHandler::reportLocked()
{
    status_.checkPoint = 0;
    status_.waitHint = 0;
    FRAMEWORK_LOG(logging::channel_windows_service, logging::info,
                  "Service " << name_ << " status: " << state_name(status_.currentState) << " ("
                             << status_.currentState << ")");
    if (listener_) {
        listener_(status_);
    }
}

// A service whose work failed is over: it is reported stopped, not left reported running.
// A stop in progress reports stopped itself.
void WindowsServiceHandler::onWorkerFailure()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // States 3 and 1 are left alone, so stopped is not reported twice; from another state, such as
    // 4, the record goes directly to 1.
    if (status_.currentState != service_stop_pending && status_.currentState != service_stopped) {
        FRAMEWORK_LOG(logging::channel_windows_service, logging::error,
                      "Service " << name_ << " stopped because its work failed");
        status_.currentState = service_stopped;
        reportLocked();
    }
}

}  // namespace windows::service
