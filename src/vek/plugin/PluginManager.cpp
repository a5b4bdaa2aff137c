#include "vek/plugin/PluginManager.hpp"

#include "framework/filesystem/FolderHandle.hpp"
#include "framework/logging/Log.hpp"
#include "vek/core/VekRegistry.hpp"
#include "vek/plugin/AnswerRequest.hpp"
#include "vek/plugin/Plugin.hpp"
#include "vek/plugin/PluginIdentity.hpp"
#include "vek/plugin/PluginLibrary.hpp"
#include "vek/plugin/card/beid/BelgiumEidPlugin.hpp"
#include "vek/plugin/filex/VekFileExchangePlugin.hpp"
#include "vek/plugin/reader/ReaderPlugin.hpp"
#include "vek/plugin/reader/SmartcardList.hpp"
#include "vek/rest/HttpRequest.hpp"
#include "vek/rest/VekRestListener.hpp"

#include <boost/algorithm/string/predicate.hpp>

#include <algorithm>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

namespace orv::vek::plugin {
namespace {

// A plug-in the manager holds and what the list of plug-ins needs of it. A container answers
// its identity from its library, which may block: `describe` keeps the library, so that it is
// asked outside the manager's lock. A built-in plug-in's identity is fixed and taken once.
struct HeldPlugin {
    Plugin plugin;
    // The id it had when it was added, which its addresses were made from.
    std::string id;
    std::function<PluginDescription()> describe;
    // A container's address below v2; empty for a built-in plug-in.
    std::string address = {};
};

}  // namespace

struct PluginManager::impl {
    explicit impl(const VekRegistry& registry) : registry(registry) {}

    VekRegistry registry;
    mutable std::mutex mutex;
    std::vector<HeldPlugin> plugins;
};

namespace {

using framework::logging::channel_core;
using framework::logging::debug;
using framework::logging::error;
using framework::logging::info;
using framework::logging::warning;

// A loaded container as a plug-in. The listener is declared last, so it is closed before the
// library is let go; a request still running keeps the library through its own pointer.
class RestPlugin {
public:
    RestPlugin(std::shared_ptr<PluginLibrary> library, rest::RestListener listener)
        : library_(std::move(library)), listener_(std::move(listener))
    {
    }

    std::string id() const { return library_->id(); }
    std::string name() const { return library_->name(); }
    std::string version() const { return library_->version(); }

private:
    std::shared_ptr<PluginLibrary> library_;
    rest::RestListener listener_;
};

std::string make_container_path(const PluginLibrary& library)
{
    std::string version = library.version();
    std::replace(version.begin(), version.end(), '.', '-');
    return "containers/" + library.id() + "-v" + version;
}

// One request into the container: the answer is the library's, its status, headers and body.
void handle_container_request(const PluginLibrary& library, const config::VekConfig& configuration,
                              const web::http::http_request& request)
{
    answer_request(configuration, request,
                   [&] { return library.handle_http_request(rest::HttpRequest(request)); });
}

rest::RestListener make_listener(const config::VekConfig& configuration, const std::shared_ptr<PluginLibrary>& library)
{
    const std::string path = make_container_path(*library);
    FRAMEWORK_LOG(channel_core, debug, "Making a listener for " << library->id() << " at " << path);
    // The handler keeps its own copies: the library stays loaded while a request runs.
    auto handler = [library, configuration](web::http::http_request request) {
        handle_container_request(*library, configuration, request);
    };
    return rest::make_passthrough_listener(configuration, rest::make_uri(configuration, path), std::move(handler));
}

// The library file opened once, without following a link: it is hashed through the descriptor and
// loaded by the descriptor's name, which stays open while the library is loaded, so what was
// checked is what runs. Declared first, the file outlives the library.
struct OpenedLibrary {
    OpenedLibrary(framework::filesystem::OpenedFile opened, const config::VekConfig& configuration)
        : file(std::move(opened)), library(file.descriptorPath(), configuration)
    {
    }

    framework::filesystem::OpenedFile file;
    PluginLibrary library;
};

// Nothing when the library is missing, a link or no regular file, or its hash is not the record's.
std::shared_ptr<PluginLibrary> load_library(const PluginFileInfo& record, const config::VekConfig& configuration)
{
    const framework::filesystem::FolderHandle folder(record.path.parent_path().string());
    std::optional<framework::filesystem::OpenedFile> file = folder.openRegularFile(record.path.filename().string());
    if (file && !record.hasValidHash(file->descriptorPath())) {
        file.reset();
    }
    if (!file) {
        FRAMEWORK_LOG(channel_core, warning, "Container " << record.path << " has an incorrect file hash");
        return nullptr;
    }
    auto opened = std::make_shared<OpenedLibrary>(std::move(*file), configuration);
    return std::shared_ptr<PluginLibrary>(opened, &opened->library);
}

bool serves_address(const std::vector<HeldPlugin>& plugins, const std::string& address)
{
    return std::any_of(plugins.begin(), plugins.end(),
                       [&address](const HeldPlugin& held) { return held.address == address; });
}

HeldPlugin hold_builtin(Plugin plugin)
{
    const PluginDescription description{plugin.id(), plugin.name(), plugin.version()};
    return HeldPlugin{std::move(plugin), description.id, [description] { return description; }};
}

std::optional<HeldPlugin> load_file_plugin(const VekRegistry& registry, const PluginFileInfo& record,
                                           const std::vector<HeldPlugin>& held)
{
    try {
        config::VekConfig configuration = registry.getConfig();
        configuration.setContainerConfigPath(configuration.getApplicationDataPath() / "plugins" / record.id() /
                                             record.version() / "config.json");
        // Consent is asked for the container's folder name, not for the id it reports.
        configuration.setContainerName(record.id());

        std::shared_ptr<PluginLibrary> library = load_library(record, configuration);
        if (!library) {
            return std::nullopt;
        }
        std::string address = make_container_path(*library);
        if (serves_address(held, address)) {
            FRAMEWORK_LOG(channel_core, warning, "A container is served at " << address << " already");
            return std::nullopt;
        }
        rest::RestListener listener = make_listener(configuration, library);
        std::string id = library->id();
        FRAMEWORK_LOG(channel_core, info,
                      "Loaded container " << id << " [" << record.path.filename().string() << "] version "
                                          << library->version());
        auto describe = [library] { return PluginDescription{library->id(), library->name(), library->version()}; };
        return HeldPlugin{Plugin(RestPlugin(library, std::move(listener))), std::move(id), std::move(describe),
                          std::move(address)};
    } catch (const std::exception& e) {
        FRAMEWORK_LOG_EXCEPTION(channel_core, warning, e);
        FRAMEWORK_LOG(channel_core, warning, "Failed to load container " << record.path);
        return std::nullopt;
    }
}

std::vector<HeldPlugin> load_file_plugins(const VekRegistry& registry)
{
    std::vector<HeldPlugin> plugins;
    for (const auto& record : registry.getPluginFileInfos()) {
        if (auto plugin = load_file_plugin(registry, record, plugins)) {
            plugins.push_back(std::move(*plugin));
        }
    }
    return plugins;
}

// The built-in plug-ins the manager holds, made in this one place and in this order: the
// card readers, then (when they are built) the eID plug-in and the file-exchange front end.
std::vector<HeldPlugin> create_builtin_plugins(const VekRegistry& registry)
{
    std::vector<HeldPlugin> plugins;
    plugins.push_back(hold_builtin(Plugin(reader::ReaderPlugin(registry))));
    plugins.push_back(hold_builtin(Plugin(card::beid::BelgiumEidPlugin(registry))));
    plugins.push_back(hold_builtin(Plugin(vek::filex::FileExchangePlugin(registry))));
    return plugins;
}

std::vector<HeldPlugin> create_plugins(const VekRegistry& registry)
{
    std::vector<HeldPlugin> plugins = create_builtin_plugins(registry);
    for (auto& plugin : load_file_plugins(registry)) {
        plugins.push_back(std::move(plugin));
    }
    return plugins;
}

bool is_file_exchange_front_end(const PluginDescription& description)
{
    const auto& front = identity::file_exchange_internal;
    return boost::iequals(description.id, front.id) && boost::iequals(description.name, front.name) &&
           boost::iequals(description.version, front.version);
}

std::vector<PluginFileInfo> update_plugin_file_info(const VekRegistry& registry, const PluginFileInfo& record)
{
    std::vector<PluginFileInfo> records = registry.getPluginFileInfos();
    const auto found = std::find_if(records.begin(), records.end(), [&record](const PluginFileInfo& stored) {
        return stored.id() == record.id() && stored.version() == record.version();
    });
    if (found == records.end()) {
        records.push_back(record);
        registry.storePluginFileInfos(records);
    } else if (*found != record) {
        *found = record;
        registry.storePluginFileInfos(records);
    }
    return records;
}

}  // namespace

PluginManager::PluginManager(const VekRegistry& registry) : impl_(std::make_shared<impl>(registry))
{
    if (registry.getConfig().run_mode != config::run_mode_t::service) {
        impl_->plugins = create_plugins(impl_->registry);
    }
}

std::vector<PluginDescription> PluginManager::getPlugins() const
{
    std::vector<std::function<PluginDescription()>> describers;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        describers.reserve(impl_->plugins.size());
        for (const auto& held : impl_->plugins) {
            describers.push_back(held.describe);
        }
    }
    // Outside the lock: a container stuck in its answer holds up this caller only.
    std::vector<PluginDescription> descriptions;
    descriptions.reserve(describers.size());
    for (const auto& describe : describers) {
        descriptions.push_back(describe());
    }
    descriptions.erase(std::remove_if(descriptions.begin(), descriptions.end(), is_file_exchange_front_end),
                       descriptions.end());
    return descriptions;
}

std::vector<PluginFileInfo> PluginManager::updatePluginFileInfo(const PluginFileInfo& info) const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return update_plugin_file_info(impl_->registry, info);
}

bool PluginManager::loadDownloadedPlugin(const PluginFileInfo& info) const
{
    const std::vector<PluginFileInfo> records = updatePluginFileInfo(info);
    std::lock_guard<std::mutex> lock(impl_->mutex);
    const auto found = std::find(records.begin(), records.end(), info);
    if (found == records.end()) {
        FRAMEWORK_LOG(channel_core, error, "Container " << info.path << " not found");
        return false;
    }
    std::optional<HeldPlugin> plugin = load_file_plugin(impl_->registry, *found, impl_->plugins);
    if (!plugin) {
        return false;
    }
    impl_->plugins.push_back(std::move(*plugin));
    return true;
}

bool PluginManager::isValidAtrList(const boost::filesystem::path& file) const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return reader::isValidSmartcardList(file);
}

void PluginManager::reloadReaderPlugin() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    auto& plugins = impl_->plugins;
    // The old plug-in goes first: the new one opens listeners on the same addresses.
    plugins.erase(std::remove_if(plugins.begin(), plugins.end(),
                                 [](const HeldPlugin& held) { return held.id == identity::card_readers.id; }),
                  plugins.end());
    plugins.push_back(hold_builtin(Plugin(reader::ReaderPlugin(impl_->registry))));
}

}  // namespace orv::vek::plugin
