#pragma once

#include "framework/logging/LogLevel.hpp"
#include "vek/config/VekConfig.hpp"

#include <boost/filesystem/path.hpp>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace framework::filesystem {
class ProcessLock;
}
namespace orv::vek::server {
class VekServer;
}

namespace orv::vek::windows::service {

// The service object of vek-service: builds the service's configuration, settings, log file and
// certificate, then runs the server until the service is stopped.
class VekWindowsService {
public:
    // How the service's work ended, shared by the copies the dispatcher moves around, so that the
    // program can end with a non-zero exit code when the service could not start.
    class Outcome {
    public:
        void fail(int exitCode) noexcept { exitCode_.store(exitCode); }
        int exitCode() const noexcept { return exitCode_.load(); }

    private:
        std::atomic<int> exitCode_{0};
    };

    VekWindowsService();
    ~VekWindowsService();
    VekWindowsService(VekWindowsService&&) noexcept;
    VekWindowsService& operator=(VekWindowsService&&) noexcept;

    // The service start-up; returns when the server stops. A start-up that fails, or a server
    // that cannot be set up, raises and marks the outcome failed.
    void run(const std::vector<std::string>& arguments);
    void stop();
    // Like stop: the server stops serving and run returns; the process stays.
    void pause();
    // Serves again with the same server; returns when it stops.
    void onContinue();

    // A per-user agent on the port: shared-desktop ("citrix", run mode client; shared mode must
    // be on) or normal (run mode service; shared mode must be off), else
    // WindowsServiceException 901. Returns when SIGTERM or SIGINT has stopped its server.
    void startCitrixClient(unsigned int port);
    void startServiceClient(unsigned int port);

    std::shared_ptr<const Outcome> outcome() const { return outcome_; }

private:
    void serve();
    void runAgent(unsigned int port, config::run_mode_t mode);

    std::unique_ptr<framework::filesystem::ProcessLock> dataFolderLock_;
    // Guards server_ and stopRequested_: a stop may come from the dispatcher while run starts.
    std::unique_ptr<std::mutex> serverMutex_;
    bool stopRequested_ = false;
    std::unique_ptr<server::VekServer> server_;
    std::shared_ptr<Outcome> outcome_;
};

// The configuration of a process of this host: the given values, the data folder, the smart-card
// list, the run mode, the certificate names and the program's own path.
config::VekConfig createConfig(int port, const std::string& host, const std::string& uid,
                               config::run_mode_t runMode, int timeout);

// Adds the process's file logger "orv-logger" (all channels, 5 backups of 5 MiB), once.
void setup_logger(const boost::filesystem::path& logFile, framework::logging::log_level_t level);

// The service's data folder (…/MRD/Orvanta), the user's temporary folder and the smart-card list
// beside the program.
boost::filesystem::path getApplicationDataPath();
boost::filesystem::path getTempFolderPath();
boost::filesystem::path getSmartCardListPath();

}  // namespace orv::vek::windows::service
