#pragma once

#include "windows/service/ServiceStatus.hpp"
#include "windows/service/WindowsService.hpp"
#include "windows/service/WindowsServiceThread.hpp"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace windows::service {

// Runs one service object and answers the control requests with the matching status reports.
class WindowsServiceHandler {
public:
    // Receives every reported status, in order, while the handler's lock is held: it must not
    // call back into the handler.
    using status_listener = std::function<void(const ServiceStatus&)>;

    WindowsServiceHandler(std::string name, WindowsService service, status_listener listener = {});

    WindowsServiceHandler(const WindowsServiceHandler&) = delete;
    WindowsServiceHandler& operator=(const WindowsServiceHandler&) = delete;

    // Start: reports start pending, starts the worker with the arguments, reports running.
    void run(const std::vector<std::string>& arguments);

    // The control handler; `context` is the handler. Answers 0, 120 for a null context or an
    // unknown code, 1061 for pause when not running or continue when not paused, or the error
    // value of a WindowsServiceException raised on the way.
    static std::uint32_t handleServiceEvent(std::uint32_t control, std::uint32_t eventType, void* eventData,
                                            void* context);

    // Logs the status record and hands it to the listener.
    void reportServiceStatus();

    ServiceStatus status() const;
    const std::string& name() const noexcept { return name_; }

private:
    std::uint32_t handle(std::uint32_t control);
    void stop();
    std::uint32_t pause();
    std::uint32_t resume();

    void setState(std::uint32_t state);
    // Sets `to` only when the state is still `from`: a worker that failed meanwhile stays stopped.
    void changeState(std::uint32_t from, std::uint32_t to);
    void reportLocked();
    void onWorkerFailure();

    const std::string name_;
    const status_listener listener_;
    mutable std::mutex mutex_;
    ServiceStatus status_;
    // Last, so that it is destroyed first, while the status it reports to still exists.
    WindowsServiceThread worker_;
};

}  // namespace windows::service
