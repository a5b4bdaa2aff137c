#pragma once

#include "support/ChildProcess.hpp"
#include "support/ServiceProcess.hpp"

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orv::test {

// A per-user agent (`vek-service service` or `vek-service client`) in a ServiceProcess's world:
// the same data folder, settings and user, optionally in a desktop session, or as another user
// through `wrapper` with that user's own HOME, XDG_DATA_HOME and TMPDIR. Stopped with SIGTERM by
// its pid; killed if a test leaves it running.
class AgentProcess {
public:
    struct Options {
        std::vector<std::string> wrapper;
        // Replaces HOME, XDG_DATA_HOME, XDG_CONFIG_HOME and TMPDIR: the folder of another user.
        std::optional<std::filesystem::path> ownFolder;
        // Further environment (a desktop session's variables).
        std::map<std::string, std::optional<std::string>> environment;
    };

    AgentProcess(const ServiceProcess& service, const std::string& word, const Options& options);
    AgentProcess(const ServiceProcess& service, const std::string& word) : AgentProcess(service, word, Options{}) {}
    ~AgentProcess();
    AgentProcess(const AgentProcess&) = delete;
    AgentProcess& operator=(const AgentProcess&) = delete;

    // The agent's port, read from the name of its log file; raises std::runtime_error when no
    // log file appears within the time-out.
    int port(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Its log file's text (empty before it is there).
    std::string log();
    bool waitForLog(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(20));

    std::optional<int> stop(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    std::optional<int> wait(std::chrono::milliseconds timeout);
    void signal(int number) const;
    pid_t pid() const { return process_->pid(); }
    // What it wrote to standard output and error until now (read up to the time-out).
    std::string output(std::chrono::milliseconds timeout = std::chrono::milliseconds(200));

private:
    std::filesystem::path logFolder() const;

    std::filesystem::path temp_;
    std::unique_ptr<ChildProcess> process_;
    std::optional<int> port_;
    // Log files of earlier agents in the same folder.
    std::set<std::string> earlierLogs_;
};

// Lets another user read the service's settings, bindings and certificate store (the path to the
// data folder and "orv_config.json"), as on a machine where the service runs as root; its keys
// stay its own.
void open_settings_to_other_users(const ServiceProcess& service);

// A folder of the other user (uid and gid 65534) below the service's world, with "tmp" in it.
std::filesystem::path folder_of_other_user(const ServiceProcess& service);

}  // namespace orv::test
