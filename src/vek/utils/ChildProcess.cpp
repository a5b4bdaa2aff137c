#include "vek/utils/ChildProcess.hpp"

#include "framework/logging/Log.hpp"
#include "framework/memory/SecureWipe.hpp"
#include "vek/utils/ChildGuard.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace orv::vek::utils::detail {
namespace {

namespace logging = framework::logging;

// Closes a descriptor once, whatever path leaves the scope.
class Descriptor {
public:
    explicit Descriptor(int fd) noexcept : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const noexcept { return fd_; }

private:
    int fd_;
};

struct Captured {
    std::string raw;
    // More than output_limit bytes came.
    bool cut = false;
    // The child was still running at the deadline.
    bool late = false;
};

using Clock = std::chrono::steady_clock;

std::string text_mode(const std::string& raw)
{
    std::string text;
    text.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (!(raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')) {
            text += raw[i];
        }
    }
    return text;
}

// Appends what the pipe holds now, up to the limit; false at its end, on an error or once the
// limit is passed.
bool read_available(int fd, Captured& captured)
{
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got > 0) {
            const std::size_t size = static_cast<std::size_t>(got);
            const std::size_t room = output_limit - captured.raw.size();
            captured.raw.append(buffer, std::min(size, room));
            if (size > room) {
                captured.cut = true;
                return false;
            }
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            return got < 0 && errno == EAGAIN;
        }
    }
}

// Everything the child writes until it ends or passes the limit. A program it left running in
// the background (an application started with "&") may hold the pipe open for much longer: what
// is in the pipe when the child ends is the output, as with a redirection into a file. Without a
// captured output (fd -1) it only waits, when there is a deadline.
Captured collect_output(int fd, pid_t pid, std::optional<Clock::time_point> deadline)
{
    Captured captured;
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    const Descriptor exited(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
    for (;;) {
        int wait = -1;
        if (deadline) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
            if (left <= 0) {
                captured.late = true;
                return captured;
            }
            wait = static_cast<int>(std::min<long long>(left, 60000));
        }
        pollfd watched[2] = {{fd, POLLIN, 0}, {exited.get(), POLLIN, 0}};
        if (poll(watched, exited.get() >= 0 ? 2 : 1, wait) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return captured;
        }
        if (watched[0].revents != 0 && !read_available(fd, captured)) {
            return captured;
        }
        if (watched[1].revents != 0) {
            read_available(fd, captured);
            return captured;
        }
    }
}

std::optional<ChildResult> run(const std::string& program, const std::vector<std::string>& arguments,
                               output_t output, std::optional<Clock::time_point> deadline)
{
    ChildGuard child(program, arguments, output);
    if (!child.started()) {
        return std::nullopt;
    }
    ChildResult result;
    if (child.output() >= 0 || deadline) {
        Captured captured = collect_output(child.output(), child.pid(), deadline);
        if (captured.cut) {
            FRAMEWORK_LOG(logging::channel_core, logging::warning,
                          "The output of " << program << " (process " << child.pid() << ") passed " << output_limit
                                           << " bytes: the rest is dropped and the process stopped");
            child.kill();
        }
        if (captured.late) {
            FRAMEWORK_LOG(logging::channel_core, logging::warning,
                          program << " (process " << child.pid() << ") did not end in time and is stopped");
            child.kill();
        }
        result.output = text_mode(captured.raw);
        if (deadline) {
            framework::memory::secure_wipe(captured.raw);
        }
    }
    const auto exitCode = child.wait();
    if (!exitCode) {
        return std::nullopt;
    }
    result.exitCode = *exitCode;
    return result;
}

}  // namespace

std::optional<ChildResult> run_child(const std::string& program, const std::vector<std::string>& arguments,
                                     output_t output)
{
    return run(program, arguments, output, std::nullopt);
}

std::optional<ChildResult> run_child(const std::string& program, const std::vector<std::string>& arguments,
                                     output_t output, std::chrono::milliseconds limit)
{
    return run(program, arguments, output, Clock::now() + limit);
}

}  // namespace orv::vek::utils::detail
