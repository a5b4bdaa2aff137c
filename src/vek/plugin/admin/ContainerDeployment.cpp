#include "framework/BasicException.hpp"
#include "framework/filesystem/ConfinedPath.hpp"
#include "framework/logging/Log.hpp"
#include "vek/container/VekContainerConfig.hpp"
#include "vek/core/records/PluginVersion.hpp"
#include "vek/plugin/admin/AdminRoutes.hpp"
#include "vek/plugin/admin/FileHash.hpp"
#include "vek/plugin/admin/TokenGate.hpp"
#include "vek/plugin/admin/data/Serializer.hpp"
#include "vek/rest/VekRestUtils.hpp"
#include "vek/server/FileDownloader.hpp"
#include "vek/server/Url.hpp"
#include "vek/zip/VekZip.hpp"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/filesystem/operations.hpp>
#include <cpprest/json.h>

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <regex>

namespace orv::vek::admin {
namespace {

namespace fs = boost::filesystem;
using framework::logging::channel_core;
using framework::logging::debug;
using framework::logging::error;
using framework::logging::info;
using framework::logging::warning;
using plugin::plugin_status_t;
using plugin::PluginFileInfo;

// A container's folder name and its version folder's name.
constexpr std::size_t max_name_length = 64;
constexpr char manifest_name[] = "manifest.json";
constexpr char config_name[] = "config.json";

// Letters, digits, ".", "-" and "_", beginning with a letter or digit: one plain folder name.
bool is_container_name(const std::string& name)
{
    static const std::regex pattern("[A-Za-z0-9][A-Za-z0-9._-]*");
    return !name.empty() && name.size() <= max_name_length && std::regex_match(name, pattern);
}

[[noreturn]] void refuse(const std::string& what, const std::string& value)
{
    FRAMEWORK_LOG(channel_core, error, "Refusing the container: " << what << " \"" << value << "\"");
    FRAMEWORK_THROW(framework::InvalidArgumentException("Invalid arguments"));
}

// The package's file name: the last segment of the URL's path, which must be a plain name of a
// URL the downloader fetches.
std::string package_name(const std::string& storagePath)
{
    server::Url url;
    try {
        url = server::Url::parse(storagePath);
    } catch (const framework::InvalidArgumentException&) {
        refuse("package URL", storagePath);
    }
    if (url.scheme != "http" && url.scheme != "https") {
        refuse("package URL", storagePath);
    }
    std::string path = url.target.substr(0, url.target.find('?'));
    std::string name = path.substr(path.rfind('/') + 1);
    if (!framework::filesystem::is_plain_name(name)) {
        refuse("package name", name);
    }
    return name;
}

fs::path plugins_folder(const VekRegistry& registry)
{
    return registry.getConfig().getApplicationDataPath() / "plugins";
}

PluginFileInfo update_plugin_status(const plugin::PluginManager& manager, const fs::path& path, const std::string& hash,
                                    plugin_status_t status)
{
    PluginFileInfo record(path, hash, status);
    manager.updatePluginFileInfo(record);
    return record;
}

void remove_files(const fs::path& path, const std::vector<fs::path>& paths = {})
{
    boost::system::error_code ignored;
    fs::remove(path, ignored);
    for (const auto& each : paths) {
        fs::remove(each, ignored);
    }
}

bool same_container(const PluginFileInfo& record, const std::string& id, const std::string& version)
{
    return boost::iequals(record.id(), id) && boost::iequals(record.version(), version);
}

// A new folder beside the version folder: the package is unpacked and checked there, then its
// files are renamed into place, so a library that is loaded already is never written over.
fs::path make_unpack_folder(const fs::path& versionFolder)
{
    std::string pattern =
        (versionFolder.parent_path() / ("." + versionFolder.filename().string() + ".XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        FRAMEWORK_THROW(framework::runtime_exception("Failed to make the unpack folder"));
    }
    return pattern;
}

// One completion's state and steps, on the downloader's thread. It holds no downloader: the
// downloader keeps the completion until it runs.
class Installation {
public:
    Installation(const AdminContext& context, ContainerInfo container, fs::path package, std::string corsContext)
        : registry_(context.registry),
          manager_(context.manager),
          container_(std::move(container)),
          package_(std::move(package)),
          corsContext_(std::move(corsContext))
    {
    }

    void complete(const boost::system::error_code& failure)
    {
        try {
            if (failure) {
                FRAMEWORK_LOG(
                    channel_core, warning,
                    "Failed to download container " << package_.filename().string() << ": " << failure.message());
                remove_files(package_);
                update(package_, container_.hash, plugin::DOWNLOAD_ERROR);
                return;
            }
            install();
        } catch (const std::exception& e) {
            // The record would otherwise stay DOWNLOADING until a restart and refuse every retry.
            FRAMEWORK_LOG(channel_core, warning, e.what());
            abandon();
        }
    }

private:
    void install()
    {
        FRAMEWORK_LOG(channel_core, info, "Container " << package_.filename().string() << " downloaded");
        if (!file_has_hash(package_, container_.hash)) {
            FRAMEWORK_LOG(channel_core, error, "The zip file has an incorrect hash");
            remove_files(package_);
            update(package_, container_.hash, plugin::ERROR);
            return;
        }
        const fs::path folder = package_.parent_path();
        unpacked_ = make_unpack_folder(folder);
        const std::vector<fs::path> written = unpack();
        const bool hasManifest = std::any_of(written.begin(), written.end(), [](const fs::path& path) {
            return boost::iequals(path.filename().string(), manifest_name);
        });
        if (!hasManifest) {
            FRAMEWORK_LOG(channel_core, error, "Container manifest file not found");
            fail(package_, container_.hash);
            return;
        }
        const VekManifest manifest = Serializer::parseManifest(read_json(unpacked_ / manifest_name));
        // The library must be one file the package wrote at its top, nothing reached through it.
        const bool plainLibrary = framework::filesystem::is_plain_name(manifest.container) &&
                                  fs::is_regular_file(fs::symlink_status(unpacked_ / manifest.container));
        if (!plainLibrary || !file_has_hash(unpacked_ / manifest.container, manifest.hash)) {
            FRAMEWORK_LOG(channel_core, error, "Invalid container hash specified in the manifest");
            fail(plainLibrary ? folder / manifest.container : package_, plainLibrary ? manifest.hash : container_.hash);
            return;
        }
        moveIntoPlace(written, folder);
        const fs::path library = folder / manifest.container;
        if (!container_.allowedOrigins.empty()) {
            container::VekContainerConfig::upsertCorsConfig(folder / config_name,
                                                            {corsContext_, container_.allowedOrigins});
        }
        const bool loaded = manager_.loadDownloadedPlugin(PluginFileInfo(library, manifest.hash, plugin::INSTALLED));
        remove_files(package_);
        removeUnpacked();
        update(library, manifest.hash, loaded ? plugin::INSTALLED : plugin::ERROR);
    }

    // Every file entry must be written: a package with an entry that leads out, or one that
    // cannot be read, is refused as a whole.
    std::vector<fs::path> unpack()
    {
        zip::VekZip archive(package_);
        const auto entries = archive.listFiles();
        const auto files = std::count_if(entries.begin(), entries.end(), [](const zip::ZipFileInfo& entry) {
            return !entry.name.empty() && entry.name.back() != '/' && entry.name.back() != '\\' &&
                   !boost::starts_with(entry.name, "__MACOSX");
        });
        std::vector<fs::path> written = archive.extractFiles(unpacked_);
        if (static_cast<std::size_t>(files) != written.size()) {
            FRAMEWORK_THROW(
                framework::InvalidArgumentException("The container package holds an entry that cannot be extracted"));
        }
        return written;
    }

    static web::json::value read_json(const fs::path& path)
    {
        std::ifstream stream(path.string());
        return web::json::value::parse(stream);
    }

    // Each file takes its place by one rename; the manifest stays behind and goes with the
    // unpack folder.
    void moveIntoPlace(const std::vector<fs::path>& written, const fs::path& folder)
    {
        for (const auto& file : written) {
            const fs::path relative = file.lexically_relative(unpacked_);
            if (relative == manifest_name) {
                continue;
            }
            const fs::path target = folder / relative;
            fs::create_directories(target.parent_path());
            if (!framework::filesystem::is_below(plugins_folder(registry_).string(), target.parent_path().string())) {
                FRAMEWORK_THROW(framework::InvalidArgumentException("The container file would land outside"));
            }
            fs::rename(file, target);
            placed_.push_back(target);
        }
    }

    void update(const fs::path& path, const std::string& hash, plugin_status_t status)
    {
        update_plugin_status(manager_, path, hash, status);
    }

    // The files go first: a record that says how an attempt ended finds its files cleared.
    void fail(const fs::path& recordPath, const std::string& hash)
    {
        remove_files(package_);
        removeUnpacked();
        update(recordPath, hash, plugin::ERROR);
    }

    void removeUnpacked()
    {
        if (!unpacked_.empty()) {
            boost::system::error_code ignored;
            fs::remove_all(unpacked_, ignored);
        }
    }

    // After an exception: this attempt's files go and the record says ERROR, so a retry downloads.
    void abandon() noexcept
    {
        try {
            remove_files(package_, placed_);
            removeUnpacked();
            update(package_, container_.hash, plugin::ERROR);
        } catch (const std::exception& e) {
            FRAMEWORK_LOG_EXCEPTION(channel_core, warning, e);
        }
    }

    VekRegistry registry_;
    plugin::PluginManager manager_;
    ContainerInfo container_;
    fs::path package_;
    std::string corsContext_;
    fs::path unpacked_;
    std::vector<fs::path> placed_;
};

// For an installed container only the caller's CORS entry is brought up to date.
void refresh_cors(const PluginFileInfo& record, const ContainerInfo& container, const std::string& corsContext)
{
    const fs::path config = record.path.parent_path() / config_name;
    const auto entry = container::VekContainerConfig::findCorsConfig(config, corsContext);
    if (!entry || entry->allowedOrigins != container.allowedOrigins) {
        container::VekContainerConfig::upsertCorsConfig(config, {corsContext, container.allowedOrigins});
    }
}

// Whether a download is to start: not while one runs, not for an installed container. Both
// versions must parse (fewer than three parts: 801).
bool wants_download(const PluginFileInfo& record, const ContainerInfo& container, const std::string& corsContext)
{
    plugin::PluginVersion(record.version());
    plugin::PluginVersion(container.version);
    switch (record.status) {
        case plugin::DOWNLOADING:
            FRAMEWORK_LOG(channel_core, warning,
                          "Container " << record.id() << " (" << record.version() << ") is still downloading");
            return false;
        case plugin::INSTALLED:
            refresh_cors(record, container, corsContext);
            FRAMEWORK_LOG(channel_core, debug,
                          "Container " << record.id() << " (" << record.version() << ") is already installed");
            return false;
        default:
            return true;
    }
}

void download_plugin(const AdminContext& context, const ContainerInfo& container, const std::string& corsContext)
{
    // Checked before anything is recorded: the names become folders, the URL's last segment a file.
    if (!is_container_name(container.id)) {
        refuse("name", container.id);
    }
    if (!is_container_name(container.version)) {
        refuse("version", container.version);
    }
    const fs::path folder = plugins_folder(context.registry) / container.id / container.version;
    const fs::path package = folder / package_name(container.storagePath);
    if (!framework::filesystem::is_below(plugins_folder(context.registry).string(), folder.string())) {
        refuse("folder", folder.string());
    }
    {
        // One look-up and record at a time: a second request for the same container sees DOWNLOADING.
        std::lock_guard<std::mutex> lock(*context.deploymentLock);
        const auto records = context.registry.getPluginFileInfos();
        const auto found = std::find_if(records.begin(), records.end(), [&](const PluginFileInfo& record) {
            return same_container(record, container.id, container.version);
        });
        if (found != records.end() && !wants_download(*found, container, corsContext)) {
            return;
        }
        update_plugin_status(context.manager, package, container.hash, plugin::INIT);
        remove_files(package);
        fs::create_directories(folder);
        FRAMEWORK_LOG(channel_core, info,
                      "Starting download of container " << container.id << " (" << container.version << ")");
        update_plugin_status(context.manager, package, container.hash, plugin::DOWNLOADING);
    }
    auto installation = std::make_shared<Installation>(context, container, package, corsContext);
    try {
        context.downloader->download([installation](const boost::system::error_code& failure,
                                                    const fs::path&) { installation->complete(failure); },
                                     container.storagePath, package);
    } catch (...) {
        // Not started: the record must not stay DOWNLOADING.
        update_plugin_status(context.manager, package, container.hash, plugin::ERROR);
        throw;
    }
}

}  // namespace

rest::HttpResponse post_containers(const AdminContext& context, const rest::HttpRequest& request)
{
    CorsGateResult gate = validateJWTAndRetrieveCorsContext(request, context.registry);
    if (gate.response.statusCode() != 200) {
        return std::move(gate.response);
    }
    const std::vector<ContainerInfo> containers = Serializer::parseContainerInfo(request.jsonBody());
    for (const auto& record : context.registry.getPluginFileInfos()) {
        const bool requested = std::any_of(containers.begin(), containers.end(), [&record](const ContainerInfo& c) {
            return same_container(record, c.id, c.version);
        });
        if (!requested) {
            container::VekContainerConfig::removeCorsConfig(record.path.parent_path() / config_name, gate.corsContext);
        }
    }
    for (const auto& container : containers) {
        download_plugin(context, container, gate.corsContext);
    }
    return rest::make_success_response_no_data(context.registry.getConfig(), request.headers());
}

}  // namespace orv::vek::admin
