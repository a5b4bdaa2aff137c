#include "windows/service/WindowsServiceMain.hpp"

#include "framework/logging/Log.hpp"
#include "windows/service/WindowsServiceException.hpp"
#include "windows/service/WindowsServiceHandler.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <memory>
#include <mutex>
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

struct ControlSignal {
    int signal;
    std::uint32_t control;
};
constexpr std::array<ControlSignal, 5> control_signals{{
    {SIGTERM, control_stop},
    {SIGINT, control_stop},
    {SIGUSR1, control_pause},
    {SIGUSR2, control_continue},
    {SIGHUP, control_param_change},
}};

// Byte written to the pipe when the service reports stopped; signal numbers are never 0.
constexpr unsigned char wake_byte = 0;

volatile std::sig_atomic_t signal_pipe_writer = -1;

extern "C" void on_control_signal(int signal)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = write(signal_pipe_writer, &byte, 1);
    errno = saved;
}

[[noreturn]] void raise_dispatcher_failure(std::error_code code)
{
    FRAMEWORK_THROW(WindowsServiceException("Failed to start the service dispatcher.", code));
}

// Takes the control signals over for its lifetime: whichever thread a signal lands on, its
// handler only writes the signal number into a pipe that the dispatcher thread reads.
class ControlSignals {
public:
    ControlSignals()
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
            raise_dispatcher_failure(last_system_error());
        }
        reader_ = fds[0];
        writer_ = fds[1];
        signal_pipe_writer = writer_;
        struct sigaction action {};
        action.sa_handler = on_control_signal;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < control_signals.size(); ++i) {
            if (sigaction(control_signals[i].signal, &action, &previous_[i]) != 0) {
                const auto code = last_system_error();
                restore(i);
                closePipe();
                raise_dispatcher_failure(code);
            }
        }
    }

    ~ControlSignals()
    {
        restore(control_signals.size());
        closePipe();
    }

    ControlSignals(const ControlSignals&) = delete;
    ControlSignals& operator=(const ControlSignals&) = delete;

    void wake() const noexcept
    {
        [[maybe_unused]] const ssize_t written = write(writer_, &wake_byte, 1);
    }

    // The next byte of the pipe: a signal number or the wake byte.
    unsigned char next() const
    {
        for (;;) {
            unsigned char byte = 0;
            const ssize_t got = read(reader_, &byte, 1);
            if (got == 1) {
                return byte;
            }
            if (got < 0 && errno != EAGAIN && errno != EINTR) {
                FRAMEWORK_THROW(WindowsServiceException("Failed to read the control signals.", last_system_error()));
            }
            pollfd readable{reader_, POLLIN, 0};
            poll(&readable, 1, -1);
        }
    }

private:
    void restore(std::size_t count) noexcept
    {
        for (std::size_t i = 0; i < count; ++i) {
            sigaction(control_signals[i].signal, &previous_[i], nullptr);
        }
    }

    void closePipe() noexcept
    {
        signal_pipe_writer = -1;
        close(reader_);
        close(writer_);
    }

    int reader_ = -1;
    int writer_ = -1;
    std::array<struct sigaction, control_signals.size()> previous_{};
};

std::uint32_t control_of(unsigned char signal)
{
    for (const auto& entry : control_signals) {
        if (entry.signal == signal) {
            return entry.control;
        }
    }
    return 0;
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
        raise_dispatcher_failure(e.code());
    }
}

}  // namespace

void WindowsServiceMain::startServiceCtrlDispatcher(const std::string& name, WindowsService service)
{
    const ControlSignals signals;
    auto handler = std::make_shared<WindowsServiceHandler>(name, std::move(service), [&signals](const ServiceStatus& s) {
        if (s.currentState == service_stopped) {
            signals.wake();
        }
    });
    set_handler(handler);
    struct ClearHandler {
        ~ClearHandler() { set_handler(nullptr); }
    } clearHandler;

    // Signals wait in the pipe until the start is over, so a control never meets a half-started
    // service.
    start_service_main(name);
    while (handler->status().currentState != service_stopped) {
        const unsigned char signal = signals.next();
        if (signal == wake_byte) {
            continue;
        }
        const std::uint32_t control = control_of(signal);
        FRAMEWORK_LOG(logging::channel_windows_service, logging::debug,
                      "Service " << name << " received signal " << static_cast<int>(signal) << " (control " << control
                                 << ")");
        const std::uint32_t answer = WindowsServiceHandler::handleServiceEvent(control, 0, nullptr, handler.get());
        if (answer != answer_no_error) {
            FRAMEWORK_LOG(logging::channel_windows_service, logging::warning,
                          "Service " << name << " answered control " << control << " with " << answer);
        }
    }
    // Destroying the handler stops and joins the worker while the signals are still ours.
    handler.reset();
}

}  // namespace windows::service
