#include "windows/service/WindowsServiceMain.hpp"

#include "framework/logging/Log.hpp"
#include "windows/service/ControlSignals.hpp"
#include "windows/service/WindowsServiceException.hpp"
#include "windows/service/WindowsServiceHandler.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace windows::service {
namespace {

namespace logging = framework::logging;

// The handler of the running dispatcher, for the service entry point, which has no context.
std::mutex handler_mutex;
std::shared_ptr<WindowsServiceHandler> current_handler;

std::shared_ptr<WindowsServiceHandler> handler_copy()
{
    std::lock_guard<std::mutex> lock(handler_mutex);
    return current_handler;
}

void set_handler(std::shared_ptr<WindowsServiceHandler> handler)
{
    std::lock_guard<std::mutex> lock(handler_mutex);
    current_handler = std::move(handler);
}

// The service entry point, run on a thread of its own like the platform's.
void serviceMain(int argc, char** argv)
{
    try {
        const std::vector<std::string> arguments(argv, argv + argc);
        const auto handler = handler_copy();
        handler->run(arguments);
    } catch (const std::exception& e) {
        FRAMEWORK_LOG(logging::channel_windows_service, logging::error,
                      "Service main method stopped due to an exception");
        FRAMEWORK_LOG_EXCEPTION(logging::channel_windows_service, logging::error, e);
    }
}

void start_service_main(const std::string& name)
{
    std::string argument = name;
    char* argv[] = {argument.data(), nullptr};
    try {
        std::thread(serviceMain, 1, argv).join();
    } catch (const std::system_error& e) {
        FRAMEWORK_THROW(WindowsServiceException("Failed to start the service dispatcher.", e.code()));
    }
}

void control(WindowsServiceHandler& handler, std::uint32_t code)
{
    const std::uint32_t answer = WindowsServiceHandler::handleServiceEvent(code, 0, nullptr, &handler);
    if (answer != answer_no_error) {
        FRAMEWORK_LOG(logging::channel_windows_service, logging::warning,
                      "Service " << handler.name() << " answered control " << code << " with " << answer);
    }
}

// The state a pause or continue leads to.
std::uint32_t state_after(std::uint32_t pauseOrContinue)
{
    return pauseOrContinue == control_pause ? service_paused : service_running;
}

// Applies what came since `applied`. A stop goes alone and at once. Of the pauses and continues
// only the latest is applied: an older one never overrides it. A lone one is handled as it came
// (a continue while running is refused); several that end where the service already is leave it
// there. Parameter changes are answered once per round.
void apply(WindowsServiceHandler& handler, const ControlRequests& applied, const ControlRequests& requests)
{
    if (requests.stops != applied.stops) {
        control(handler, control_stop);
        return;
    }
    const std::uint64_t pausesAndContinues = requests.pausesAndContinues - applied.pausesAndContinues;
    if (pausesAndContinues == 1 ||
        (pausesAndContinues > 1 && handler.status().currentState != state_after(requests.latestPauseOrContinue))) {
        control(handler, requests.latestPauseOrContinue);
    } else if (pausesAndContinues > 1) {
        FRAMEWORK_LOG(logging::channel_windows_service, logging::debug,
                      "Service " << handler.name() << " stays " << state_name(handler.status().currentState)
                                 << " after " << pausesAndContinues << " pauses and continues");
    }
    if (requests.parameterChanges != applied.parameterChanges) {
        control(handler, control_param_change);
    }
}

}  // namespace

void WindowsServiceMain::startServiceCtrlDispatcher(const std::string& name, WindowsService service)
{
    // Before any thread of the service exists, so that all of them leave the signals to it.
    ControlSignals signals(name);
    auto handler = std::make_shared<WindowsServiceHandler>(name, std::move(service), [&signals](const ServiceStatus& s) {
        if (s.currentState == service_stopped) {
            signals.endWaits();
        }
    });
    set_handler(handler);
    struct ClearHandler {
        ~ClearHandler() { set_handler(nullptr); }
    } clearHandler;

    // Requests are kept until the start is over, so a control never meets a half-started service.
    start_service_main(name);
    ControlRequests applied;
    while (handler->status().currentState != service_stopped) {
        const ControlRequests requests = signals.wait(applied);
        apply(*handler, applied, requests);
        applied = requests;
    }
    // Destroying the handler stops and joins the worker while the signals are still ours.
    handler.reset();
}

}  // namespace windows::service
