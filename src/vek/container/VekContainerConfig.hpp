#pragma once

#include "vek/container/CorsConfig.hpp"

#include <boost/filesystem/path.hpp>
#include <cpprest/json.h>

#include <optional>
#include <string>
#include <vector>

namespace orv::vek::container {

// The container configuration file ("config.json" in a container's folder): a checksummed
// JSON file (vek/config/ChecksummedJson.hpp) whose "config" object holds the container's
// CORS entries under "cors"; other members of "config" are kept when the file is rewritten.
// Nothing is cached: every call reads the file.
class VekContainerConfig {
public:
    // The verified "config" object, or null when the file is absent (logged), is not JSON
    // or cannot be read (logged), or lacks "checksum" or "config". A checksum that does not
    // verify raises VekConfigurationException "Invalid checksum on the configuration file".
    static web::json::value loadContainerConfig(const boost::filesystem::path& path);

    // Replaces the file atomically with `config` and its new checksum; the folder must
    // exist. A file that cannot be written raises VekIoException and keeps its old content.
    static void writeContainerConfig(const boost::filesystem::path& path, const web::json::value& config);

    // The "cors" entries in file order (none without "cors"); an entry missing "id" or
    // "allowedOrigins" raises web::json::json_exception "Key not found".
    static std::vector<CorsConfig> getCorsConfigs(const boost::filesystem::path& path);

    // The first entry whose id equals `id` ignoring letter case.
    static std::optional<CorsConfig> findCorsConfig(const boost::filesystem::path& path, const std::string& id);

    // Replaces, in place, the first entry whose id is exactly the entry's, or appends the
    // entry; an absent file is created. A file that exists but cannot be used (not JSON,
    // unreadable, "checksum" or "config" missing) raises VekInvalidContainerConfigException
    // and is left as it is, so that the other entries are not lost; a wrong checksum raises
    // as loadContainerConfig does.
    static void upsertCorsConfig(const boost::filesystem::path& path, const CorsConfig& entry);

    // Removes every entry whose id equals `id` ignoring letter case; a file without such an
    // entry (absent or unusable included) is not touched.
    static void removeCorsConfig(const boost::filesystem::path& path, const std::string& id);
};

}  // namespace orv::vek::container
