#pragma once

#include "vek/filex/FileExchangeEntity.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orv::vek::config {
class VekConfig;
}

namespace orv::vek::filex {

// The name of the mapping file in getUserAppDataPath.
inline constexpr char mapping_file_name[] = "file_exchange.json";

// The store of every application's entities and types, in one checksummed JSON file
// (ChecksummedJson, member "config": an array of {"app_id", "entities": [{"entity", "type",
// "root", "status"}]}). Nothing is cached: each operation reads the file, and each change writes
// it again at once, atomically. Application ids, entities and types match without regard to
// case; records keep the case they were stored with. Copies share one state, and a mutex of it
// makes each operation, a change from its read to its write, one step among the host's threads.
//
// A missing file is an empty mapping. A file that is not JSON, lacks a key or holds a value of
// another JSON type is logged and read as empty too; the next change moves it aside
// (framework::filesystem::set_aside) before it writes, so its bytes stay for whoever wants them;
// when it cannot be moved, the change fails as one that cannot be written and the file stays.
// A file whose checksum does not verify fails every operation with VekConfigurationException
// "Invalid checksum in the file exchange file"; one that cannot be written
// VekIoNoWriteAccessException "No access to write the file exchange file".
class FileExchangeMapping {
public:
    explicit FileExchangeMapping(const config::VekConfig& config);

    // The mapping file's path: getUserAppDataPath / "file_exchange.json".
    boost::filesystem::path path() const;

    std::vector<FileExchangeMap> loadMapping() const;

    std::optional<FileExchangeMap> findMap(const std::string& appId) const;
    // The application's records of the entity in file order; empty when either is absent.
    std::vector<FileExchangeEntity> findEntityTypes(const std::string& appId, const std::string& entity) const;
    bool entityExists(const std::string& appId, const std::string& entity) const;
    std::optional<FileExchangeEntity> findType(const std::string& appId, const std::string& entity,
                                               const std::string& type) const;
    // The record; VekIoEntityNotFoundException "Entity not found" or VekIoTypeNotFoundException
    // "Type not found" (each logged) when absent.
    FileExchangeEntity findEntityType(const std::string& appId, const std::string& entity,
                                      const std::string& type) const;

    // Adds the record, or gives an existing record of the same entity and type its root (the
    // rest of that record stays).
    void addEntityType(const std::string& appId, const FileExchangeEntity& record);
    // Gives an existing record of the same entity and type the record's root; writes nothing
    // when there is none.
    void updateEntityType(const std::string& appId, const FileExchangeEntity& record);
    // Removes every record of the entity and type; an application left without records stays
    // with an empty "entities". An absent application changes nothing.
    void removeEntityType(const std::string& appId, const std::string& entity, const std::string& type);

    // Asks the user for a folder through `chooseFolder` (the folder dialog, run before the
    // store is locked) and maps the type to it (addEntityType, status mapped). An empty answer
    // raises VekIoNotificationException "No path selected by the user" and changes nothing.
    FileExchangeEntity createMappingWithFolderDialog(const std::string& appId, const std::string& entity,
                                                     const std::string& type,
                                                     const std::function<std::string()>& chooseFolder);

private:
    struct impl;
    std::shared_ptr<impl> impl_;
};

}  // namespace orv::vek::filex
