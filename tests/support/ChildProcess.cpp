/*
 * Runs a program with its output on a pipe and tracks it until it is reaped. The constructor forks
 * and waits on a second pipe until exec has succeeded or reported an errno, so a program that
 * cannot start raises an exception. fill() moves output into buffer_, from which readLine() and
 * readToEnd() serve. wait() stores the exit code in status_, and once that is set the pid is no
 * longer signalled or waited for.
 */
#include "support/ChildProcess.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <utility>

extern char** environ;

namespace orv::test {

namespace {

using clock = std::chrono::steady_clock;

// Builds the null-terminated array exec expects. The pointers borrow from `texts`, which must
// outlive the result and stay unchanged.
std::vector<char*> pointers(const std::vector<std::string>& texts)
{
    std::vector<char*> result;
    result.reserve(texts.size() + 1);
    for (const auto& text : texts) {
        result.push_back(const_cast<char*>(text.c_str()));
    }
    result.push_back(nullptr);
    return result;
}

// A child that exits with 3 gives 3; one killed by SIGKILL (9) gives 137.
int exit_code(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The child between fork and exec: only async-signal-safe calls, the parent has other threads.
// The errno of a failure goes to `report`.
[[noreturn]] void exec_child(char* const* args, char* const* environment, int output,
                             const ChildProcess::Options& options, int report)
{
    int failed = 0;
    const int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
    // dup2 leaves the new descriptor without close-on-exec, so 0, 1 and 2 survive the exec while
    // the pipe ends themselves close.
    if (nothing < 0 || dup2(nothing, 0) < 0 || dup2(output, 1) < 0 || (options.discardStderr && dup2(nothing, 2) < 0) ||
        (options.stderrToOutput && dup2(output, 2) < 0)) {
        failed = errno;
    }
    if (failed == 0 && options.descriptorLimit) {
        const rlimit limit{*options.descriptorLimit, *options.descriptorLimit};
        failed = setrlimit(RLIMIT_NOFILE, &limit) == 0 ? 0 : errno;
    }
    // An ignored signal stays ignored across exec, so SIGPIPE is put back to its default first.
    // execvpe returns only on failure.
    if (failed == 0) {
        ::signal(SIGPIPE, SIG_DFL);
        execvpe(args[0], args, environment);
        failed = errno;
    }
    (void)!write(report, &failed, sizeof failed);
    // _exit skips the exit handlers and stream buffers copied from the parent, which must not run
    // twice.
    _exit(127);
}

}  // namespace

// With {"HOME": "/x", "LANG": nullopt}, both inherited entries are left out and only HOME=/x is
// added again.
std::vector<std::string> environment_with(const std::map<std::string, std::optional<std::string>>& changes)
{
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        if (changes.count(text.substr(0, text.find('='))) == 0) {
            result.push_back(text);
        }
    }
    for (const auto& [name, value] : changes) {
        if (value) {
            result.push_back(name + "=" + *value);
        }
    }
    return result;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const Options& options)
{
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("pipe failed: ") + std::strerror(errno));
    }
    // The child writes the errno of a failed start here; the pipe closes empty at a good exec.
    int startEnds[2];
    if (pipe2(startEnds, O_CLOEXEC) != 0) {
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        throw std::runtime_error(std::string("pipe failed: ") + std::strerror(errno));
    }
    // Built before the fork because allocating memory is not async-signal-safe in the child.
    const auto args = pointers(argv);
    const auto env = options.environment.empty() ? std::vector<char*>() : pointers(options.environment);
    char** const childEnvironment = env.empty() ? environ : const_cast<char**>(env.data());
    pid_ = fork();
    if (pid_ == 0) {
        exec_child(args.data(), childEnvironment, pipeEnds[1], options, startEnds[1]);
    }
    // Saved at once, as the close calls may overwrite errno.
    const int forkError = errno;
    close(pipeEnds[1]);
    // The parent must drop its own writing end, or the read below would never see the pipe close
    // after a good exec.
    close(startEnds[1]);
    int failed = pid_ < 0 ? forkError : 0;
    if (pid_ > 0) {
        ssize_t count;
        while ((count = read(startEnds[0], &failed, sizeof failed)) < 0 && errno == EINTR) {
        }
        // A full int is the child's errno. End of file means exec closed the pipe, so the program
        // is running.
        if (count != static_cast<ssize_t>(sizeof failed)) {
            failed = 0;
        } else {
            int status = 0;
            // The destructor does not run when a constructor throws, so the failed child is reaped
            // here.
            waitpid(pid_, &status, 0);
        }
    }
    close(startEnds[0]);
    if (failed != 0) {
        close(pipeEnds[0]);
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(failed));
    }
    output_ = pipeEnds[0];
}

ChildProcess::~ChildProcess()
{
    // A reaped pid may already belong to another process, so it is killed only while no status is
    // stored.
    if (!status_) {
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    close(output_);
}

// Makes at most one successful read per call. Less than a millisecond left counts as a time-out,
// even if data is waiting; a read error counts as the end.
ChildProcess::Fill ChildProcess::fill(std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
        if (left.count() <= 0) {
            return Fill::timeout;
        }
        pollfd ready{output_, POLLIN, 0};
        const int polled = poll(&ready, 1, static_cast<int>(left.count()));
        if (polled < 0 && errno == EINTR) {
            continue;
        }
        if (polled <= 0) {
            return Fill::timeout;
        }
        char chunk[4096];
        const ssize_t count = read(output_, chunk, sizeof chunk);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return Fill::end;
        }
        buffer_.append(chunk, static_cast<std::size_t>(count));
        return Fill::data;
    }
}

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds timeout)
{
    const auto deadline = clock::now() + timeout;
    for (;;) {
        // Buffered lines are served before the deadline matters. From "a\nb" this returns "a" and
        // keeps "b"; text without a line feed stays buffered for readToEnd().
        if (const auto end = buffer_.find('\n'); end != std::string::npos) {
            std::string line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            return line;
        }
        if (fill(deadline) != Fill::data) {
            return std::nullopt;
        }
    }
}

std::optional<std::string> ChildProcess::readToEnd(std::chrono::milliseconds timeout)
{
    const auto deadline = clock::now() + timeout;
    for (;;) {
        switch (fill(deadline)) {
        case Fill::data:
            break;
        case Fill::end:
            return std::exchange(buffer_, std::string());
        case Fill::timeout:
            // What was read so far stays in buffer_, so a later call can still return it.
            return std::nullopt;
        }
    }
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout)
{
    const auto deadline = clock::now() + timeout;
    while (!status_) {
        int status = 0;
        // The child is asked before the clock is checked, so a zero time-out still notices one
        // that has ended. The loop is skipped once status_ is set, because a child can be reaped
        // only once.
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            status_ = exit_code(status);
        } else if (done < 0 && errno != EINTR) {
            throw std::runtime_error(std::string("waitpid failed: ") + std::strerror(errno));
        } else if (clock::now() >= deadline) {
            return std::nullopt;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    return status_;
}

void ChildProcess::signal(int number) const
{
    if (!status_) {
        kill(pid_, number);
    }
}

}  // namespace orv::test
