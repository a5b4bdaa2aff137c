#include "vek/server/VekServer.hpp"

#include "vek/config/ServiceVersion.hpp"

#include "framework/BasicException.hpp"
#include "framework/logging/Log.hpp"
#include "readerapi/pcsc/PCSCReaderProvider.hpp"
#include "vek/core/LogLevelWords.hpp"
#include "vek/plugin/Plugin.hpp"
#include "vek/plugin/PluginManager.hpp"
#include "vek/plugin/admin/AdminPlugin.hpp"
#include "vek/plugin/agent/AgentsPlugin.hpp"
#include "vek/plugin/info/InfoPlugin.hpp"
#include "vek/plugin/service/ServicePlugin.hpp"
#include "vek/rest/VekRestListener.hpp"
#include "vek/server/FileDownloader.hpp"

#include <algorithm>
#include <exception>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

namespace orv::vek::server {
namespace {

namespace logging = framework::logging;
using config::run_mode_t;

// Plug-ins of the run mode that this build does not have yet: said once per start, so that a
// missing route is not a mystery.
void not_built(const char* plugin)
{
    FRAMEWORK_LOG(logging::channel_core, logging::warning, "The " << plugin << " plug-in is not available in this build");
}

// A library that cannot be read cannot be loaded either: it counts as changed.
bool intact(const plugin::PluginFileInfo& info)
{
    try {
        return info.hasValidHash();
    } catch (const std::exception& e) {
        FRAMEWORK_LOG(logging::channel_core, logging::warning, "Cannot check the container library " << info.path);
        FRAMEWORK_LOG_EXCEPTION(logging::channel_core, logging::warning, e);
        return false;
    }
}

}  // namespace

std::string run_mode_to_string(run_mode_t mode)
{
    switch (mode) {
    case run_mode_t::server:
    case run_mode_t::client:
    case run_mode_t::service:
        return config::detail::to_string(mode);
    }
    FRAMEWORK_THROW(framework::InvalidArgumentException("Unsupported run mode"));
}

VekServer::VekServer(config::VekConfig config)
    : registry_(std::move(config)), downloader_(std::make_shared<FileDownloader>())
{
}

VekServer::~VekServer()
{
    try {
        stop();
    } catch (const std::exception& e) {
        FRAMEWORK_LOG_EXCEPTION(logging::channel_core, logging::error, e);
    }
}

bool VekServer::start(const std::function<void()>& callback)
{
    try {
        logStart();
        // Once per process; the provider reaches pcscd only when readers are listed, so a start
        // before pcscd runs still serves.
        readerapi::pcsc::registerPCSCReaderProvider();
        // The service prunes the stored list; an agent, maybe of another user, only reads it.
        if (registry_.getConfig().run_mode == run_mode_t::server) {
            pruneStoredContainers();
        }

        // The plug-ins go before the manager whose containers they may reach, also when a
        // plug-in fails to open.
        std::optional<rest::HeldPorts> opening(std::in_place);
        const plugin::PluginManager manager(registry_);
        std::vector<plugin::Plugin> plugins = createPlugins(manager);
        opening.reset();
        logServing(manager, plugins);
        if (callback) {
            callback();
        }
        waitForStop();
        // Requests already read are answered before their plug-ins go; new ones find the
        // ports closed.
        if (!rest::stop_serving(rest::drain_timeout)) {
            FRAMEWORK_LOG(logging::channel_core, logging::warning,
                          rest::running_handlers() << " requests still running at the stop are left behind");
        }
        plugins.clear();
    } catch (const std::exception& e) {
        FRAMEWORK_LOG_EXCEPTION(logging::channel_core, logging::error, e);
        return false;
    }
    rearm();
    return true;
}

// The built-in plug-ins of the run mode, in order; each opens its listeners as it is made.
std::vector<plugin::Plugin> VekServer::createPlugins(const plugin::PluginManager& manager) const
{
    const config::VekConfig& config = registry_.getConfig();
    std::vector<plugin::Plugin> plugins;
    plugins.emplace_back(info::InfoPlugin(manager, registry_));
    if (config.getConsentConfig().enabled) {
        not_built("consent");
    }
    if (config.run_mode == run_mode_t::server) {
        plugins.emplace_back(admin::AdminPlugin(manager, registry_, downloader_));
        plugins.emplace_back(agent::AgentsPlugin(registry_, agent::AgentsManager(registry_)));
    } else {
        not_built("identification");
    }
    if (config.run_mode == run_mode_t::service) {
        plugins.emplace_back(service::ServicePlugin(config));
    }
    return plugins;
}

// Every listener is open from here on.
void VekServer::logServing(const plugin::PluginManager& manager, const std::vector<plugin::Plugin>& plugins) const
{
    std::ostringstream names;
    for (const auto& described : manager.getPlugins()) {
        names << " " << described.id;
    }
    for (const auto& builtin : plugins) {
        names << " " << builtin.id();
    }
    FRAMEWORK_LOG(logging::channel_core, logging::info, "Serving with the plug-ins" << names.str());
}

void VekServer::logStart() const
{
    const config::VekConfig& config = registry_.getConfig();
    const std::string mode = run_mode_to_string(config.run_mode);
    FRAMEWORK_LOG(logging::channel_core, logging::info,
                  "Starting in " << mode << " mode on " << config.getHost() << ":" << config.getPort()
                                 << " with a response timeout of " << config.getTimeout() << " seconds.");
    FRAMEWORK_LOG(logging::channel_core, logging::info,
                  "VEK is running in " << (registry_.getSharedModeConfig().enabled ? "citrix" : "normal")
                                       << " mode with consent "
                                       << (config.getConsentConfig().enabled ? "enabled" : "disabled"));
    FRAMEWORK_LOG(logging::channel_core, logging::info, "Current version: " << config::service_version);
    FRAMEWORK_LOG(logging::channel_core, logging::info,
                  "Current log level: " << log_level_to_string(registry_.getLogLevel()));
    FRAMEWORK_LOG(logging::channel_core, logging::info,
                  "Current log expose level: " << log_expose_level_to_string(registry_.getLogExposeLevel()));
}

// Containers whose library is gone or changed are dropped before anything loads them; the list
// is stored even when nothing was dropped.
void VekServer::pruneStoredContainers() const
{
    std::vector<plugin::PluginFileInfo> infos = registry_.getPluginFileInfos();
    infos.erase(std::remove_if(infos.begin(), infos.end(), [](const plugin::PluginFileInfo& info) { return !intact(info); }),
                infos.end());
    registry_.storePluginFileInfos(std::move(infos));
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
    stopped_.wait(lock, [this] { return stopRequested_; });
}

void VekServer::rearm()
{
    std::lock_guard<std::mutex> lock(stopMutex_);
    stopRequested_ = false;
}

}  // namespace orv::vek::server
