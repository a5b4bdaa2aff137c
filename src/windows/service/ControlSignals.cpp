#include "windows/service/ControlSignals.hpp"

#include "framework/logging/Log.hpp"
#include "windows/service/ServiceStatus.hpp"
#include "windows/service/WindowsServiceException.hpp"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>
#include <utility>

namespace windows::service {
namespace {

namespace logging = framework::logging;

struct ControlSignal {
    int signal;
    std::uint32_t control;
};
constexpr ControlSignal control_signals[] = {
    {SIGTERM, control_stop},   {SIGINT, control_stop},         {SIGUSR1, control_pause},
    {SIGUSR2, control_continue}, {SIGHUP, control_param_change},
};

std::uint32_t control_of(int signal)
{
    for (const auto& entry : control_signals) {
        if (entry.signal == signal) {
            return entry.control;
        }
    }
    return 0;
}

// The receiver thread while the signals are taken over; zero otherwise.
std::atomic<pthread_t> receiver_thread{};

// Only a thread that was already running when the signals were taken over has them unblocked
// and can run this: it hands the signal on to the receiver, which takes it in its turn.
extern "C" void forward_to_receiver(int signal)
{
    const int saved = errno;
    const pthread_t receiver = receiver_thread.load();
    if (receiver != pthread_t{}) {
        pthread_kill(receiver, signal);
    }
    errno = saved;
}

[[noreturn]] void raise_takeover_failure(std::error_code code)
{
    FRAMEWORK_THROW(WindowsServiceException("Failed to start the service dispatcher.", code));
}

}  // namespace

ControlSignals::ControlSignals(std::string name) : name_(std::move(name))
{
    sigemptyset(&set_);
    for (const auto& entry : control_signals) {
        sigaddset(&set_, entry.signal);
    }
    try {
        const int masked = pthread_sigmask(SIG_BLOCK, &set_, &previousMask_);
        if (masked != 0) {
            raise_takeover_failure(std::error_code(masked, std::system_category()));
        }
        masked_ = true;
        signalFd_ = signalfd(-1, &set_, SFD_CLOEXEC | SFD_NONBLOCK);
        if (signalFd_ < 0) {
            raise_takeover_failure(last_system_error());
        }
        quitFd_ = eventfd(0, EFD_CLOEXEC);
        if (quitFd_ < 0) {
            raise_takeover_failure(last_system_error());
        }
        // Started after the mask, so the receiver has the signals blocked too and only reads them.
        receiver_ = std::thread([this] { receive(); });
        receiver_thread.store(receiver_.native_handle());

        struct sigaction action {};
        action.sa_handler = forward_to_receiver;
        action.sa_flags = SA_RESTART;
        action.sa_mask = set_;
        previousActions_.reserve(std::size(control_signals));
        for (const auto& entry : control_signals) {
            struct sigaction previous {};
            if (sigaction(entry.signal, &action, &previous) != 0) {
                raise_takeover_failure(last_system_error());
            }
            previousActions_.push_back(previous);
        }
    } catch (const std::system_error& e) {
        release();
        raise_takeover_failure(e.code());
    } catch (...) {
        release();
        throw;
    }
}

ControlSignals::~ControlSignals()
{
    release();
}

ControlRequests ControlSignals::wait(const ControlRequests& seen)
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return waitsEnded_ || requests_ != seen; });
    return requests_;
}

void ControlSignals::endWaits()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        waitsEnded_ = true;
    }
    changed_.notify_all();
}

void ControlSignals::receive()
{
    for (;;) {
        pollfd watched[2] = {{signalFd_, POLLIN, 0}, {quitFd_, POLLIN, 0}};
        if (poll(watched, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            const auto error = last_system_error();
            FRAMEWORK_LOG(logging::channel_windows_service, logging::error,
                          "Service " << name_ << " takes no more control signals: " << error.message());
            return;
        }
        if (watched[1].revents != 0) {
            return;
        }
        // One at a time, so that each is recorded before the next is taken.
        signalfd_siginfo info{};
        while (read(signalFd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            record(static_cast<int>(info.ssi_signo));
        }
    }
}

void ControlSignals::record(int signal)
{
    const std::uint32_t control = control_of(signal);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        switch (control) {
        case control_stop:
            ++requests_.stops;
            break;
        case control_pause:
        case control_continue:
            ++requests_.pausesAndContinues;
            requests_.latestPauseOrContinue = control;
            break;
        default:
            ++requests_.parameterChanges;
            break;
        }
    }
    changed_.notify_all();
    try {
        FRAMEWORK_LOG(logging::channel_windows_service, logging::debug,
                      "Service " << name_ << " received signal " << signal << " (control " << control << ")");
    } catch (...) {
        // The request is recorded; only its log line is lost.
    }
}

void ControlSignals::release() noexcept
{
    // The previous handling first, so that nothing is handed on to a receiver that has ended.
    for (std::size_t i = previousActions_.size(); i-- > 0;) {
        sigaction(control_signals[i].signal, &previousActions_[i], nullptr);
    }
    previousActions_.clear();
    receiver_thread.store(pthread_t{});
    if (receiver_.joinable()) {
        const std::uint64_t quit = 1;
        [[maybe_unused]] const ssize_t written = write(quitFd_, &quit, sizeof quit);
        receiver_.join();
    }
    if (signalFd_ >= 0) {
        // Dropped rather than handled the previous way once unblocked: they came after the end.
        signalfd_siginfo info{};
        while (read(signalFd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        }
        close(signalFd_);
        signalFd_ = -1;
    }
    if (quitFd_ >= 0) {
        close(quitFd_);
        quitFd_ = -1;
    }
    if (masked_) {
        pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
        masked_ = false;
    }
}

}  // namespace windows::service
