#pragma once

#include "support/ChildProcess.hpp"
#include "support/TempFolder.hpp"

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace orv::test {

// The real vek-service program run as the service in a world of its own: a temporary data
// folder (ORV_PROGRAM_DATA), a temporary folder of homes with one home (ORV_HOMES_DIR, HOME,
// XDG_*), a temporary TMPDIR, and a free port written into its settings file. Stopped with
// SIGTERM by its pid; killed if a test leaves it running.
class ServiceProcess {
public:
    explicit ServiceProcess(std::string program);
    ~ServiceProcess();
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    // Sets one member of the settings file "orv_config.json" (a JSON text), written at each start
    // beside "port" (a "port" set here stands instead of the free port).
    void setSetting(const std::string& key, const std::string& jsonValue);
    // The settings file's whole text instead (not JSON, for example); nullopt: the settings.
    void setSettingsText(std::optional<std::string> text);
    // Further environment for the program (a value sets, nullopt removes).
    void setEnvironment(const std::string& name, std::optional<std::string> value);
    // The soft and hard RLIMIT_NOFILE the program starts with from the next start on.
    void setDescriptorLimit(rlim_t limit);

    // Starts the program without waiting for it.
    void launch();
    // Another process of the program on the same folders and settings, its standard error read
    // with its output; the settings file is not written again. `wrapper` comes before the
    // program's path in the argument vector (a program that ends by running it); `words` after it.
    // `environment` changes this world's environment for that process.
    std::unique_ptr<ChildProcess> launchAnother(
        const std::vector<std::string>& wrapper = {}, const std::vector<std::string>& words = {},
        const std::map<std::string, std::optional<std::string>>& environment = {}) const;
    // Starts the program and waits until it serves (all its listeners open, its port accepts); raises std::runtime_error
    // (with the log) when it ends or does not answer within the time-out.
    void start(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // SIGTERM, then the exit code; nullopt when it has not ended within the time-out.
    std::optional<int> stop(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Sends a signal (SIGUSR1 pauses the service, SIGUSR2 continues it) unless it has ended.
    void signal(int number) const;
    // The exit code once the program has ended by itself.
    std::optional<int> wait(std::chrono::milliseconds timeout);
    bool running() const;
    pid_t pid() const;
    // What the running program holds: its resident memory in KiB (VmRSS) and its open descriptors;
    // -1 when it does not run.
    long residentKib() const;
    int openDescriptors() const;

    int port() const { return port_; }
    const std::filesystem::path& programData() const { return programData_; }
    // …/MRD/Orvanta: settings, log, keys, stores and bindings.
    std::filesystem::path dataFolder() const { return programData_ / "MRD" / "Orvanta"; }
    const std::filesystem::path& homes() const { return homes_; }
    const std::filesystem::path& home() const { return home_; }
    // TMPDIR of the programs of this world (the agents' logs lie below it).
    const std::filesystem::path& tempFolder() const { return temp_; }
    std::filesystem::path logFile() const { return dataFolder() / "orv.log"; }
    // The log of the latest start: empty until that start has opened its log file (the file of
    // the start before rolls over to "orv.1.log" then).
    std::string log() const;
    // The PEM certificate the service has bound to its port (its TLS binding table and "Root"
    // store); raises std::runtime_error when there is none.
    std::string certificatePem() const;
    // Whether the log holds `text`, waiting up to the time-out for it to appear.
    bool waitForLog(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

private:
    void writeSettings() const;

    std::string program_;
    TempFolder root_;
    std::filesystem::path programData_;
    std::filesystem::path homes_;
    std::filesystem::path home_;
    std::filesystem::path temp_;
    int port_;
    std::map<std::string, std::string> settings_;
    std::optional<std::string> settingsText_;
    std::map<std::string, std::optional<std::string>> environment_;
    std::optional<rlim_t> descriptorLimit_;
    std::unique_ptr<ChildProcess> process_;
    ino_t previousLog_ = 0;
};

}  // namespace orv::test
