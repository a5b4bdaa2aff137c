#include "vek/utils/ChildProcess.hpp"

#include "framework/logging/Log.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

extern char** environ;

namespace orv::vek::utils::detail {
namespace {

namespace logging = framework::logging;

// Closes a descriptor once, whatever path leaves the scope.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) noexcept : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const noexcept { return fd_; }
    void reset(int fd = -1) noexcept
    {
        if (fd_ >= 0) {
            close(fd_);
        }
        fd_ = fd;
    }

private:
    int fd_;
};

class SpawnSetup {
public:
    SpawnSetup()
    {
        posix_spawn_file_actions_init(&actions_);
        posix_spawnattr_init(&attributes_);
        // The service blocks or handles some signals and its libraries ignore SIGPIPE; a child
        // starts with none of that.
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes_, &none);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int signal : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGCHLD}) {
            sigaddset(&defaults, signal);
        }
        posix_spawnattr_setsigdefault(&attributes_, &defaults);
        posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attributes_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attributes_;
};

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

// Appends what the pipe holds now; false at its end or on an error.
bool read_available(int fd, std::string& raw)
{
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got > 0) {
            raw.append(buffer, static_cast<std::size_t>(got));
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            return got < 0 && errno == EAGAIN;
        }
    }
}

// Everything the child writes until it ends. A program it left running in the background
// (an application started with "&") may hold the pipe open for much longer: what is in the
// pipe when the child ends is the output, as with a redirection into a file.
std::string collect_output(int fd, pid_t pid)
{
    std::string raw;
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    Descriptor exited(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
    for (;;) {
        pollfd watched[2] = {{fd, POLLIN, 0}, {exited.get(), POLLIN, 0}};
        if (poll(watched, exited.get() >= 0 ? 2 : 1, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return raw;
        }
        if (watched[0].revents != 0 && !read_available(fd, raw)) {
            return raw;
        }
        if (watched[1].revents != 0) {
            read_available(fd, raw);
            return raw;
        }
    }
}

std::optional<std::uint32_t> wait_for(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            FRAMEWORK_LOG(logging::channel_core, logging::error,
                          "Failed to wait for process " << pid << ": " << std::strerror(errno));
            return std::nullopt;
        }
    }
    if (WIFEXITED(status)) {
        return static_cast<std::uint32_t>(WEXITSTATUS(status));
    }
    return static_cast<std::uint32_t>(128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0));
}

}  // namespace

std::optional<ChildResult> run_child(const std::string& program, const std::vector<std::string>& arguments,
                                     output_t output)
{
    SpawnSetup setup;
    posix_spawn_file_actions_addopen(&setup.actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    // Close-on-exec, so that children started at the same time by other threads never hold
    // this pipe open.
    Descriptor reader;
    Descriptor writer;
    if (output != output_t::inherit) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            FRAMEWORK_LOG(logging::channel_core, logging::error, "Failed to open a pipe: " << std::strerror(errno));
            return std::nullopt;
        }
        reader.reset(fds[0]);
        writer.reset(fds[1]);
        posix_spawn_file_actions_adddup2(&setup.actions_, writer.get(), STDOUT_FILENO);
        if (output == output_t::combined) {
            posix_spawn_file_actions_adddup2(&setup.actions_, writer.get(), STDERR_FILENO);
        }
    }

    std::vector<char*> argv;
    std::vector<std::string> copies(arguments);
    for (auto& argument : copies) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int error = posix_spawn(&pid, program.c_str(), &setup.actions_, &setup.attributes_, argv.data(), environ);
    writer.reset();
    if (error != 0) {
        FRAMEWORK_LOG(logging::channel_core, logging::error,
                      "Failed to start " << program << ": " << std::strerror(error));
        return std::nullopt;
    }
    ChildResult result;
    if (reader.get() >= 0) {
        result.output = text_mode(collect_output(reader.get(), pid));
        reader.reset();
    }
    const auto exitCode = wait_for(pid);
    if (!exitCode) {
        return std::nullopt;
    }
    result.exitCode = *exitCode;
    return result;
}

}  // namespace orv::vek::utils::detail
