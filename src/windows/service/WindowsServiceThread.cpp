/*
 * Runs a service object on one worker thread at a time and keeps its exceptions from leaving that
 * thread. Starting and continuing both join the previous worker first, then run their body through
 * a common guard that logs a failure and reports it to the callback. The thread handle has no
 * lock, so calls that start or join must not overlap.
 */
#include "windows/service/WindowsServiceThread.hpp"

#include "framework/logging/Log.hpp"

#include <utility>

namespace windows::service {

namespace logging = framework::logging;

WindowsServiceThread::WindowsServiceThread(WindowsService service, std::function<void()> onFailure)
    : service_(std::move(service)), onFailure_(std::move(onFailure))
{
}

WindowsServiceThread::~WindowsServiceThread()
{
    try {
        // Stopping comes before joining, or the join would wait until run ended by itself.
        service().stop();
        join();
    } catch (const std::exception& e) {
        FRAMEWORK_LOG_EXCEPTION(logging::channel_windows_service, logging::warning, e);
    }
    // A worker that is still running would end the process in std::thread's destructor.
    if (thread_.joinable()) {
        thread_.join();
    }
}

void WindowsServiceThread::start(const std::vector<std::string>& arguments)
{
    join();
    // The arguments are copied into the closure, since the caller's vector may be gone before the
    // worker reads it.
    thread_ = std::thread([this, arguments] { execute(arguments); });
}

void WindowsServiceThread::startContinue()
{
    join();
    thread_ = std::thread([this] { guarded([this] { service().onContinue(); }); });
}

void WindowsServiceThread::join()
{
    if (thread_.joinable()) {
        thread_.join();
    }
}

void WindowsServiceThread::execute(const std::vector<std::string>& arguments)
{
    guarded([this, &arguments] { service().run(arguments); });
}

template <class Body>
void WindowsServiceThread::guarded(Body body)
{
    bool failed = false;
    try {
        body();
    } catch (const std::exception& e) {
        failed = true;
        FRAMEWORK_LOG_EXCEPTION(logging::channel_windows_service, logging::warning, e);
    } catch (...) {
        failed = true;
        FRAMEWORK_LOG(logging::channel_windows_service, logging::warning, "The service raised an unknown exception");
    }
    // Still on the worker, so the callback must not join it.
    if (failed && onFailure_) {
        onFailure_();
    }
}

}  // namespace windows::service
