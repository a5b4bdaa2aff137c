/*
 * Reads the file exchange mapping from its JSON file and rewrites it when a change asks for it.
 * Lookups build on one another: findEntityTypes filters what findMap picked from loadMapping, so
 * one lookup costs one file read and works on its own copy. Changes are lambdas handed to
 * impl::modify, which loads the list, lets the lambda edit it and stores it if the lambda returns
 * true. The result of load carries a damaged flag on to store, which decides from it whether the
 * old file must be moved away first.
 */
#include "vek/filex/FileExchangeMapping.hpp"

#include "framework/filesystem/StoredFiles.hpp"
#include "framework/logging/Log.hpp"
#include "framework/memory/ByteBuffer.hpp"
#include "vek/VekException.hpp"
#include "vek/config/ChecksummedJson.hpp"
#include "vek/config/VekConfig.hpp"
#include "vek/utils/VekUtilities.hpp"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/filesystem/operations.hpp>
#include <cpprest/json.h>

#include <algorithm>
#include <mutex>

namespace orv::vek::filex {

namespace {

namespace logging = framework::logging;
namespace fs = boost::filesystem;
using web::json::value;

// load reads and store writes under this key, so both have to change together.
constexpr char config_member[] = "config";

// Ignores case, so "Invoice" and "INVOICE" name one entity. Lookups and changes must both use it,
// or a change could add a second record that lookups take for the first.
bool same(const std::string& a, const std::string& b) { return boost::algorithm::iequals(a, b); }

bool is_record(const FileExchangeEntity& record, const std::string& entity, const std::string& type)
{
    return same(record.entity, entity) && same(record.type, type);
}

// Gives the first match as a pointer into maps, which a later push_back on maps can invalidate;
// null when no application matches.
FileExchangeMap* find_app(std::vector<FileExchangeMap>& maps, const std::string& appId)
{
    for (auto& map : maps) {
        if (same(map.app_id, appId)) {
            return &map;
        }
    }
    return nullptr;
}

// Keeps the order of applications and records, so a file that is read and stored again lists them
// as before.
value to_json(const std::vector<FileExchangeMap>& maps)
{
    value config = value::array(maps.size());
    for (std::size_t i = 0; i < maps.size(); ++i) {
        value entities = value::array(maps[i].entities.size());
        for (std::size_t j = 0; j < maps[i].entities.size(); ++j) {
            const auto& record = maps[i].entities[j];
            value object = value::object();
            object["entity"] = value::string(record.entity);
            object["type"] = value::string(record.type);
            object["root"] = value::string(record.root.string());
            object["status"] = value::string(type_status_to_string(record.status));
            entities[j] = std::move(object);
        }
        value map = value::object();
        map["app_id"] = value::string(maps[i].app_id);
        map["entities"] = std::move(entities);
        config[i] = std::move(map);
    }
    return config;
}

// Missing keys and values of another type raise web::json::json_exception.
std::vector<FileExchangeMap> from_json(const value& config)
{
    std::vector<FileExchangeMap> maps;
    for (const value& map : config.as_array()) {
        FileExchangeMap read{map.at("app_id").as_string(), {}};
        for (const value& record : map.at("entities").as_array()) {
            read.entities.push_back({record.at("entity").as_string(), record.at("type").as_string(),
                                     fs::path(record.at("root").as_string()),
                                     type_status_from_string(record.at("status").as_string())});
        }
        maps.push_back(std::move(read));
    }
    return maps;
}

// A checksum that is not Base64 is as wrong as one that differs.
bool verified(const value& content, const std::string& checksum)
{
    try {
        return config::ChecksummedJson::verify(content, checksum);
    } catch (const framework::memory::InvalidBase64StringException&) {
        return false;
    }
}

}  // namespace

struct FileExchangeMapping::impl {
    explicit impl(const config::VekConfig& configuration) : config(configuration) {}

    // What the file held; `damaged` when it is there but not a mapping (read as empty).
    struct loaded {
        std::vector<FileExchangeMap> maps;
        bool damaged = false;
    };

    fs::path file() const { return utils::VekUtilities::getUserAppDataPath(config) / mapping_file_name; }

    // Expects the mutex held.
    loaded load() const
    {
        const fs::path path = file();
        boost::system::error_code error;
        // A failed check also gives false here, so a path that cannot be examined is treated as a
        // missing file.
        if (!fs::exists(path, error)) {
            FRAMEWORK_LOG(logging::channel_core, logging::warning, "File exchange mapping file not found at " << path);
            return {};
        }
        try {
            const value document = config::ChecksummedJson::readFile(path);
            const value& content = document.at(config_member);
            // The checksum is tested before from_json interprets the content. The exception thrown
            // here is not a json_exception, so it passes the handler below and reaches the caller
            // instead of turning into an empty mapping.
            if (!verified(content, document.at(config::ChecksummedJson::checksum_member).as_string())) {
                FRAMEWORK_THROW(VekConfigurationException("Invalid checksum in the file exchange file"));
            }
            return {from_json(content), false};
        } catch (const web::json::json_exception& exception) {
            FRAMEWORK_LOG_EXCEPTION(logging::channel_core, logging::warning, exception);
            // The flag separates this empty list from that of a missing file: store moves the file
            // aside only when it is set.
            return {{}, true};
        }
    }

    // Expects the mutex held. A damaged file goes aside first, so that writing does not lose it.
    void store(const loaded& before, const std::vector<FileExchangeMap>& maps) const
    {
        const fs::path path = file();
        boost::system::error_code error;
        if (before.damaged && !framework::filesystem::set_aside(path.string(), "not a file exchange mapping")) {
            // Writing over it now would lose it for good.
            FRAMEWORK_THROW(VekIoNoWriteAccessException("No access to write the file exchange file"));
        }
        // On the first write the folder may not exist yet either. A file that is already there
        // proves that its folder is too.
        if (!before.damaged && !fs::exists(path, error) && path.has_parent_path()) {
            fs::create_directories(path.parent_path(), error);  // the write below reports a failure
        }
        try {
            config::ChecksummedJson::writeFile(path, config_member, to_json(maps));
        } catch (const VekIoException&) {
            FRAMEWORK_LOG(logging::channel_core, logging::error, "No access to write the file exchange file to " << path);
            FRAMEWORK_THROW(VekIoNoWriteAccessException("No access to write the file exchange file", std::current_exception()));
        }
    }

    // Runs `change` on the loaded maps and stores them when it says so, all under the mutex.
    template <typename Change>
    void modify(Change change)
    {
        // Held from load to store, so that two threads cannot both start from the same list and
        // the later write drop the earlier change. The mutex is not recursive: change must not
        // call a method of the mapping that locks it.
        std::lock_guard<std::mutex> lock(mutex);
        const loaded before = load();
        std::vector<FileExchangeMap> maps = before.maps;
        // A false answer leaves the file untouched, even a damaged one.
        if (change(maps)) {
            store(before, maps);
        }
    }

    const config::VekConfig config;
    // One per impl: copies of a mapping share it, while a mapping constructed separately has its
    // own.
    mutable std::mutex mutex;
};

FileExchangeMapping::FileExchangeMapping(const config::VekConfig& config) : impl_(std::make_shared<impl>(config)) {}

fs::path FileExchangeMapping::path() const { return impl_->file(); }

std::vector<FileExchangeMap> FileExchangeMapping::loadMapping() const
{
    // The lock ends with the read. The returned list is a snapshot that a later change does not
    // touch; edits that must not lose other changes belong in modify.
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->load().maps;
}

std::optional<FileExchangeMap> FileExchangeMapping::findMap(const std::string& appId) const
{
    auto maps = loadMapping();
    if (auto* map = find_app(maps, appId)) {
        return std::move(*map);
    }
    return std::nullopt;
}

std::vector<FileExchangeEntity> FileExchangeMapping::findEntityTypes(const std::string& appId,
                                                                     const std::string& entity) const
{
    std::vector<FileExchangeEntity> found;
    if (auto map = findMap(appId)) {
        for (auto& record : map->entities) {
            if (same(record.entity, entity)) {
                found.push_back(std::move(record));
            }
        }
    }
    return found;
}

bool FileExchangeMapping::entityExists(const std::string& appId, const std::string& entity) const
{
    return !findEntityTypes(appId, entity).empty();
}

std::optional<FileExchangeEntity> FileExchangeMapping::findType(const std::string& appId, const std::string& entity,
                                                                const std::string& type) const
{
    for (auto& record : findEntityTypes(appId, entity)) {
        if (same(record.type, type)) {
            // record is a reference into the temporary vector, so without std::move it would be
            // copied.
            return std::move(record);
        }
    }
    return std::nullopt;
}

FileExchangeEntity FileExchangeMapping::findEntityType(const std::string& appId, const std::string& entity,
                                                       const std::string& type) const
{
    // Both checks use this one read; calling entityExists and then findType would read the file
    // twice and could see a change in between. An unknown application also gives an empty list and
    // so ends as a missing entity.
    const auto records = findEntityTypes(appId, entity);
    if (records.empty()) {
        FRAMEWORK_LOG(logging::channel_core, logging::error, "Entity " << entity << " does not exist");
        FRAMEWORK_THROW(VekIoEntityNotFoundException("Entity not found"));
    }
    for (const auto& record : records) {
        if (same(record.type, type)) {
            return record;
        }
    }
    FRAMEWORK_LOG(logging::channel_core, logging::error, "Type " << type << " does not exist");
    FRAMEWORK_THROW(VekIoTypeNotFoundException("Type not found"));
}

void FileExchangeMapping::addEntityType(const std::string& appId, const FileExchangeEntity& record)
{
    impl_->modify([&](std::vector<FileExchangeMap>& maps) {
        auto* map = find_app(maps, appId);
        if (map == nullptr) {
            maps.push_back({appId, {record}});
            return true;
        }
        for (auto& stored : map->entities) {
            if (is_record(stored, record.entity, record.type)) {
                // Only the root changes. Adding "Invoice", "PDF" with root /b over a stored
                // "invoice", "pdf" with root /a leaves "invoice", "pdf", the old status and root
                // /b.
                stored.root = record.root;
                return true;
            }
        }
        map->entities.push_back(record);
        return true;
    });
}

void FileExchangeMapping::updateEntityType(const std::string& appId, const FileExchangeEntity& record)
{
    impl_->modify([&](std::vector<FileExchangeMap>& maps) {
        if (auto* map = find_app(maps, appId)) {
            for (auto& stored : map->entities) {
                if (is_record(stored, record.entity, record.type)) {
                    stored.root = record.root;
                    return true;
                }
            }
        }
        // Reached when the application or the record is absent; false keeps modify from writing.
        return false;
    });
}

void FileExchangeMapping::removeEntityType(const std::string& appId, const std::string& entity,
                                           const std::string& type)
{
    impl_->modify([&](std::vector<FileExchangeMap>& maps) {
        auto* map = find_app(maps, appId);
        if (map == nullptr) {
            return false;
        }
        auto& records = map->entities;
        // remove_if moves the kept records to the front in their order and erase drops the rest.
        // The answer is true even when nothing matched, so the file is then written again with the
        // same records.
        records.erase(std::remove_if(records.begin(), records.end(),
                                     [&](const FileExchangeEntity& stored) { return is_record(stored, entity, type); }),
                      records.end());
        return true;
    });
}

FileExchangeEntity FileExchangeMapping::createMappingWithFolderDialog(const std::string& appId,
                                                                      const std::string& entity,
                                                                      const std::string& type,
                                                                      const std::function<std::string()>& chooseFolder)
{
    // Called before addEntityType takes the mutex, so other threads can use the mapping while the
    // dialog is open.
    const std::string chosen = chooseFolder();
    if (chosen.empty()) {
        FRAMEWORK_THROW(VekIoNotificationException("No path selected by the user"));
    }
    FileExchangeEntity record{entity, type, fs::path(chosen), type_status_t::mapped};
    addEntityType(appId, record);
    // This is the record as requested. If one was stored already, the file keeps that one's case
    // and status, so the two can differ.
    return record;
}

}  // namespace orv::vek::filex
