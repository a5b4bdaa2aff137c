/*
 * Runs an external program with given input and collects its output and exit code. runTool finds
 * the program and builds all C arrays before the fork, since the child must not allocate memory.
 * The child takes its identity, prepares its folders, connects the pipes and executes the program,
 * or exits with one of the reserved codes. The parent writes the input, closes that pipe, reads
 * output until its end or the deadline, and then reaps the child.
 */
#include "windows/crypto/ToolProcess.hpp"

#include "windows/crypto/CryptoException.hpp"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pthread.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

namespace windows::crypto {
namespace {

// A name with a "/" is returned unchecked, so a wrong path shows up later as exit code
// tool_exit_exec. Otherwise the first executable match wins: with PATH "/usr/bin::/opt" the
// folders tried are "/usr/bin", "." and "/opt", an empty entry standing for the current folder.
std::string find_program(const std::string& name)
{
    if (name.find('/') != std::string::npos) {
        return name;
    }
    const char* path = std::getenv("PATH");
    std::string_view folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    while (!folders.empty()) {
        const std::size_t end = folders.find(':');
        const std::string folder(folders.substr(0, end));
        folders = end == std::string_view::npos ? std::string_view() : folders.substr(end + 1);
        const std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    FRAMEWORK_THROW(CryptoException("The tool is not installed.", ENOENT, std::system_category())
                    << framework::tag<tool_program_>(name));
}

// Between fork and exec only async-signal-safe calls: the service has other threads.
[[noreturn]] void run_child(const ToolRun& run, const char* program, char* const* argv,
                            const std::vector<const char*>& folders, int input, int output)
{
    // The signal mask and ignored signals survive exec, so the tool would otherwise inherit the
    // settings of the thread that forked it.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    if (run.identity) {
        const gid_t gid = run.identity->gid;
        // The order matters: once setuid has given up root, the process may no longer change its
        // groups. setgroups replaces the whole supplementary list with the one gid.
        if (setgroups(1, &gid) != 0 || setgid(gid) != 0 || setuid(run.identity->uid) != 0) {
            _exit(tool_exit_identity);
        }
    }
    for (const char* folder : folders) {
        struct stat status {};
        // mkdir makes one level, so a parent must be listed before its child. lstat does not
        // follow a link, which lets S_ISDIR reject one, and getuid already returns the new user
        // here.
        if ((mkdir(folder, 0700) != 0 && errno != EEXIST) || lstat(folder, &status) != 0 || !S_ISDIR(status.st_mode) ||
            status.st_uid != getuid()) {
            _exit(tool_exit_folder);
        }
    }
    // The copies made by dup2 do not carry O_CLOEXEC, so these three stay open across exec while
    // the pipe ends themselves close.
    if (dup2(input, STDIN_FILENO) < 0 || dup2(output, STDOUT_FILENO) < 0 || dup2(output, STDERR_FILENO) < 0) {
        _exit(tool_exit_exec);
    }
    // The service's sockets and files stay its own.
    close_range(3, ~0U, 0);
    execv(program, argv);
    // Reached only when execv failed. _exit skips the exit handlers and stdio buffers copied from
    // the service, which exit would run and flush a second time.
    _exit(tool_exit_exec);
}

// Owns both ends of a pipe. A closed end is set to -1, so closing one early and again in the
// destructor is harmless.
class Pipe {
public:
    Pipe()
    {
        if (pipe2(ends_, O_CLOEXEC) != 0) {
            FRAMEWORK_THROW(CryptoException("Failed to create a pipe for the tool.", errno, std::system_category()));
        }
    }
    ~Pipe()
    {
        closeRead();
        closeWrite();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    int read() const { return ends_[0]; }
    int write() const { return ends_[1]; }
    void closeRead() { close_end(ends_[0]); }
    void closeWrite() { close_end(ends_[1]); }

private:
    static void close_end(int& end)
    {
        if (end >= 0) {
            ::close(end);
            end = -1;
        }
    }
    int ends_[2]{-1, -1};
};

// A tool that exits before reading its input must not end the service with SIGPIPE: the signal
// is blocked in this thread while writing, and one it raised is taken before unblocking.
void write_input(int pipe, const std::string& input)
{
    sigset_t broken;
    sigemptyset(&broken);
    sigaddset(&broken, SIGPIPE);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &broken, &previous);
    std::size_t written = 0;
    while (written < input.size()) {
        const ssize_t count = ::write(pipe, input.data() + written, input.size() - written);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        // A tool that stopped reading makes the write fail with EPIPE. The rest of the input is
        // then dropped without an error, and the tool's exit code tells the outcome.
        if (count <= 0) {
            break;
        }
        written += static_cast<std::size_t>(count);
    }
    const timespec now{0, 0};
    // The zero timeout makes this take a pending SIGPIPE and return at once when there is none.
    while (sigtimedwait(&broken, nullptr, &now) == SIGPIPE) {
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

// Reaps the child. A death by signal is reported as 128 plus the signal number, as shells do:
// SIGKILL, which is 9, gives 137.
int wait_for(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

ToolResult runTool(const ToolRun& run)
{
    const std::string program = find_program(run.arguments.at(0));
    std::vector<char*> argv;
    for (const std::string& argument : run.arguments) {
        // The pointers refer to the strings in run, which must stay unchanged until the fork.
        // execv takes char* but does not write through it.
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<std::string> folderTexts;
    for (const auto& folder : run.ownedFolders) {
        folderTexts.push_back(folder.string());
    }
    std::vector<const char*> folders;
    // Pointers are taken only after folderTexts is complete, because a growing vector moves its
    // strings and would leave earlier pointers dangling.
    for (const std::string& folder : folderTexts) {
        folders.push_back(folder.c_str());
    }

    Pipe input;
    Pipe output;
    const pid_t pid = fork();
    if (pid < 0) {
        FRAMEWORK_THROW(CryptoException("Failed to start the tool.", errno, std::system_category())
                        << framework::tag<tool_program_>(program));
    }
    if (pid == 0) {
        run_child(run, program.c_str(), argv.data(), folders, input.read(), output.write());
    }
    input.closeRead();
    // While the parent held this end open, reading the output would never reach its end.
    output.closeWrite();
    write_input(input.write(), run.input);
    input.closeWrite();

    ToolResult result{0, {}};
    const auto deadline = std::chrono::steady_clock::now() + tool_time_limit;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready{output.read(), POLLIN, 0};
        // A negative timeout would make poll wait forever, so a passed deadline counts as a
        // timeout without calling it.
        const int polled = left.count() > 0 ? poll(&ready, 1, static_cast<int>(left.count())) : 0;
        if (polled < 0 && errno == EINTR) {
            continue;
        }
        if (polled <= 0) {
            kill(pid, SIGKILL);
            // Reaped even after the kill, so that no zombie process remains.
            wait_for(pid);
            FRAMEWORK_THROW(CryptoException("The tool did not finish in time.", ETIMEDOUT, std::system_category())
                            << framework::tag<tool_program_>(program));
        }
        char buffer[4096];
        const ssize_t count = ::read(output.read(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        // The size is tested before a block is added, so the last block may pass the limit: 65535
        // stored bytes plus a block of 4096 give 69631. Reading goes on afterwards, since a full
        // pipe would block the tool.
        if (result.output.size() < tool_output_limit) {
            result.output.append(buffer, static_cast<std::size_t>(count));
        }
    }
    result.exitCode = wait_for(pid);
    return result;
}

}  // namespace windows::crypto
