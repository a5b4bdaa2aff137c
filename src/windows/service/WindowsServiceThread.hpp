#pragma once

#include "windows/service/WindowsService.hpp"

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace windows::service {

// The worker that runs the service object, so that control requests are answered promptly.
class WindowsServiceThread {
public:
    // `onFailure` is called on the worker thread when run or onContinue raised.
    WindowsServiceThread(WindowsService service, std::function<void()> onFailure);
    // Stops the service, joins the worker and destroys the service; failures are logged.
    ~WindowsServiceThread();

    WindowsServiceThread(const WindowsServiceThread&) = delete;
    WindowsServiceThread& operator=(const WindowsServiceThread&) = delete;

    // Start a new worker that calls run, or onContinue; each joins the previous worker first.
    void start(const std::vector<std::string>& arguments);
    void startContinue();
    void join();
    bool joinable() const noexcept { return thread_.joinable(); }

    detail::IWindowsService& service() const { return service_.get(); }

    // The worker's body: the service's run with the arguments.
    void execute(const std::vector<std::string>& arguments);

private:
    template <class Body>
    void guarded(Body body);

    WindowsService service_;
    std::function<void()> onFailure_;
    std::thread thread_;
};

}  // namespace windows::service
