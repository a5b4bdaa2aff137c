/*
 * Blocks the thread that calls start until stop is called, usually from another thread. start logs
 * the settings, runs the caller's callback and then waits on a condition variable; stop sets a
 * flag under the mutex and wakes the waiter. Because the flag is kept, a stop that comes before
 * the wait begins still ends it. After a normal run the flag is cleared, so the same object can be
 * started again.
 */
#include "vek/core/VekServer.hpp"

#include "framework/BasicException.hpp"
#include "framework/logging/Log.hpp"

#include <exception>
#include <utility>
#include <vector>

namespace orv::vek::server {
namespace {

namespace logging = framework::logging;
using config::run_mode_t;

constexpr char server_version[] = "2.0.9";

}  // namespace

std::string run_mode_to_string(run_mode_t mode)
{
    switch (mode) {
    case run_mode_t::server:
    case run_mode_t::client:
    case run_mode_t::service:
        return config::detail::to_string(mode);
    }
    // A value outside the three cases ends here; within start the exception becomes a logged error
    // and a false result.
    FRAMEWORK_THROW(framework::InvalidArgumentException("Unsupported run mode"));
}

VekServer::VekServer(config::VekConfig config) : config_(std::move(config)) {}

VekServer::~VekServer()
{
    // An exception that left the destructor would end the process, so a failure while locking is
    // only logged.
    try {
        stop();
    } catch (const std::exception& e) {
        FRAMEWORK_LOG_EXCEPTION(logging::channel_core, logging::error, e);
    }
}

bool VekServer::start(const std::function<void()>& callback)
{
    try {
        const auto& config = config_;
        const std::string mode = run_mode_to_string(config.run_mode);
        FRAMEWORK_LOG(logging::channel_core, logging::info,
                      "Starting in " << mode << " mode on " << config.getHost() << ":" << config.getPort()
                                     << " with a response timeout of " << config.getTimeout() << " seconds.");
        FRAMEWORK_LOG(logging::channel_core, logging::info,
                      "VEK is running in normal mode with consent "
                          << (config.getConsentConfig().enabled ? "enabled" : "disabled"));
        FRAMEWORK_LOG(logging::channel_core, logging::info, "Current version: " << server_version);

        // Calling an empty std::function would throw, hence the test. The callback runs on this
        // thread before the wait, so it must return for the wait to be reached, and an exception
        // from it makes start return false.
        if (callback) {
            callback();
        }
        waitForStop();
    } catch (const std::exception& e) {
        FRAMEWORK_LOG_EXCEPTION(logging::channel_core, logging::error, e);
        return false;
    }
    rearm();
    return true;
}

void VekServer::stop()
{
    {
        std::lock_guard<std::mutex> lock(stopMutex_);
        stopRequested_ = true;
    }
    stopped_.notify_all();
}

void VekServer::waitForStop()
{
    std::unique_lock<std::mutex> lock(stopMutex_);
    // The predicate is tested before sleeping and after each wake-up, so an early stop returns at
    // once and a spurious wake-up does not end the run.
    stopped_.wait(lock, [this] { return stopRequested_; });
}

void VekServer::rearm()
{
    std::lock_guard<std::mutex> lock(stopMutex_);
    stopRequested_ = false;
}

}  // namespace orv::vek::server
