#pragma once

#include "vek/config/VekConfig.hpp"
#include "vek/core/VekRegistry.hpp"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orv::vek::server {
class FileDownloader;
}
namespace orv::vek::plugin {
class Plugin;
class PluginManager;
}

namespace orv::vek::server {

// The server of one process: sets up the plug-ins of the process's run mode, serves until it is
// stopped, then tears them down. Neither copied nor moved; its owner holds it by pointer.
class VekServer {
public:
    // Builds the process's settings store from the configuration (the settings files are read).
    explicit VekServer(config::VekConfig config);
    // Stops a run that is still waiting; never throws.
    ~VekServer();

    VekServer(const VekServer&) = delete;
    VekServer& operator=(const VekServer&) = delete;

    // Runs the server until stop is called from another thread, calling `callback` (when it holds
    // a target) once the plug-ins exist. Never throws: a run that cannot be set up is logged,
    // whatever was built is torn down, and the result is false. One run at a time.
    bool start(const std::function<void()>& callback);

    // Ends the waiting run, or the next one when none waits; a second stop before that run has
    // ended changes nothing. Callable from any thread.
    void stop();

    const VekRegistry& getRegistry() const { return registry_; }

private:
    void logStart() const;
    std::vector<plugin::Plugin> createPlugins(const plugin::PluginManager& manager) const;
    void logServing(const plugin::PluginManager& manager, const std::vector<plugin::Plugin>& plugins) const;
    void pruneStoredContainers() const;
    void waitForStop();
    void rearm();

    VekRegistry registry_;
    std::shared_ptr<FileDownloader> downloader_;
    // The stop signal: one flag per run, set by stop and cleared when a run has ended normally.
    // Start and stop meet only under this lock, so a stop racing with the end of a run is
    // neither lost nor taken twice.
    std::mutex stopMutex_;
    std::condition_variable stopped_;
    bool stopRequested_ = false;
};

// "server", "client" or "service"; another value raises framework::InvalidArgumentException
// "Unsupported run mode".
std::string run_mode_to_string(config::run_mode_t mode);

}  // namespace orv::vek::server
