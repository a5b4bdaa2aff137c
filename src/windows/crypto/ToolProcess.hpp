#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace windows::crypto {

// Tags of tool failures.
struct tool_program_ {};
struct tool_output_ {};

// The identity a tool runs with when the service works in another user's files.
struct UserIdentity {
    uid_t uid;
    gid_t gid;
};

struct ToolRun {
    // The program's argument vector; the program is looked up through PATH when it has no "/".
    std::vector<std::string> arguments;
    // Written to the tool's standard input, which is then closed.
    std::string input;
    // Taken in the child before anything else (supplementary groups dropped, gid, uid).
    std::optional<UserIdentity> identity;
    // Made when missing (mode 0700), one after the other, by the child under its identity. Each
    // must then be a real folder (no symbolic link) owned by the child's user, or the tool does
    // not run.
    std::vector<std::filesystem::path> ownedFolders;
};

struct ToolResult {
    int exitCode;
    // Standard output and standard error together.
    std::string output;
};

// A tool that runs longer is killed, and the run raises.
constexpr std::chrono::seconds tool_time_limit{60};
// Output beyond this is read and dropped.
constexpr std::size_t tool_output_limit = 64 * 1024;

// Exit codes of the child when it cannot start the tool.
constexpr int tool_exit_identity = 124;
constexpr int tool_exit_folder = 125;
constexpr int tool_exit_exec = 127;

// Runs the tool with fork and exec, never through a shell, and waits for it. Raises
// CryptoException when it cannot be started or passes the time limit; its own failure is the
// result's exit code.
ToolResult runTool(const ToolRun& run);

}  // namespace windows::crypto
