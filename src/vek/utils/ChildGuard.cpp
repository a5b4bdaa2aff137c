/*
 * Starts a program with posix_spawn, optionally with its output on a pipe, and makes sure it is
 * reaped. The pid is the central state: it is positive from a successful start until waitpid has
 * run, and the destructor kills only while it is positive. A caller reads the output first and
 * calls wait afterwards, because wait closes the reading end.
 */
#include "vek/utils/ChildGuard.hpp"

#include "framework/logging/Log.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

extern char** environ;

namespace orv::vek::utils::detail {
namespace {

namespace logging = framework::logging;

// Owns the two posix_spawn objects, so that each way out of the constructor below destroys them.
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
        // Group 0 makes the child leader of a new group numbered like its pid, which kill relies
        // on.
        posix_spawnattr_setpgroup(&attributes_, 0);
        // posix_spawn ignores the mask, defaults and group set above unless their flags are named
        // here.
        posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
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

}  // namespace

ChildGuard::ChildGuard(const std::string& program, const std::vector<std::string>& arguments, output_t output)
{
    // argv takes pointers to writable text. They point into the copies, which must stay unchanged
    // until the spawn.
    std::vector<std::string> copies(arguments);
    std::vector<char*> argv;
    for (auto& argument : copies) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    SpawnSetup setup;
    posix_spawn_file_actions_addopen(&setup.actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    int writer = -1;
    if (output != output_t::inherit) {
        // Close-on-exec, so that children started at the same time by other threads never hold
        // this pipe open.
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            FRAMEWORK_LOG(logging::channel_core, logging::error, "Failed to open a pipe: " << std::strerror(errno));
            return;
        }
        reader_ = fds[0];
        writer = fds[1];
        // The descriptor made by dup2 is not close-on-exec, so the child keeps its output while
        // the original pipe ends close.
        posix_spawn_file_actions_adddup2(&setup.actions_, writer, STDOUT_FILENO);
        if (output == output_t::combined) {
            posix_spawn_file_actions_adddup2(&setup.actions_, writer, STDERR_FILENO);
        }
    }

    pid_t pid = -1;
    const int error = posix_spawn(&pid, program.c_str(), &setup.actions_, &setup.attributes_, argv.data(), environ);
    // While this copy of the writing end is open, the reader would never see the end of the
    // output.
    if (writer >= 0) {
        close(writer);
    }
    // posix_spawn returns the error number itself. pid_ stays -1, so started() is false.
    if (error != 0) {
        closeOutput();
        FRAMEWORK_LOG(logging::channel_core, logging::error,
                      "Failed to start " << program << ": " << std::strerror(error));
        return;
    }
    pid_ = pid;
}

ChildGuard::~ChildGuard()
{
    if (pid_ > 0) {
        const pid_t pid = pid_;
        // The kill comes before waitpid, which would otherwise block for as long as the child
        // runs.
        kill();
        closeOutput();
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        try {
            FRAMEWORK_LOG(logging::channel_core, logging::warning,
                          "Stopped process " << pid << ", which was left before it ended");
        } catch (...) {
            // Nothing is left to release; the line is lost.
        }
    }
    closeOutput();
}

void ChildGuard::kill() noexcept
{
    // A negative pid addresses the whole group, with the child alone as fallback. The check on
    // pid_ is vital: kill with -1 would signal every process within reach.
    if (pid_ > 0 && ::kill(-pid_, SIGKILL) != 0) {
        ::kill(pid_, SIGKILL);
    }
}

// Needs a started child: with pid_ at -1, waitpid would reap any child of this process.
std::optional<std::uint32_t> ChildGuard::wait()
{
    // What a background program writes after the child has ended is not read any more.
    closeOutput();
    const pid_t pid = pid_;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            const int error = errno;
            // Once cleared, the destructor cannot signal a pid that the system may have given to
            // another process.
            pid_ = -1;
            FRAMEWORK_LOG(logging::channel_core, logging::error,
                          "Failed to wait for process " << pid << ": " << std::strerror(error));
            return std::nullopt;
        }
    }
    pid_ = -1;
    if (WIFEXITED(status)) {
        return static_cast<std::uint32_t>(WEXITSTATUS(status));
    }
    // A child ended by SIGKILL, signal 9, gives 137, as in a shell.
    return static_cast<std::uint32_t>(128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0));
}

void ChildGuard::closeOutput() noexcept
{
    if (reader_ >= 0) {
        close(reader_);
        // The reset makes repeated calls harmless; a second close could hit a reused descriptor.
        reader_ = -1;
    }
}

}  // namespace orv::vek::utils::detail
