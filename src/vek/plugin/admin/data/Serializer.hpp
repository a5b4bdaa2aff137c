#pragma once

#include "openssl-wrapper/rsa/SslRsaPublicKey.hpp"
#include "vek/core/records/WebSocketInfo.hpp"
#include "vek/plugin/admin/data/AtrInfo.hpp"
#include "vek/plugin/admin/data/ContainerInfo.hpp"
#include "vek/plugin/admin/data/VekManifest.hpp"

#include <boost/filesystem/path.hpp>
#include <cpprest/json.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace framework::memory {
class ByteBuffer;
}
namespace orv::vek::config {
class VekConfig;
}

namespace orv::vek::admin {

// The administration server's bodies and a package's manifest as records, and the answers'
// data as JSON. Keys are matched exactly; a missing required key is logged ("JSON field "K"
// not found in input data") and raised as InvalidArgumentException "A required parameter is
// missing." (801); a key of the wrong JSON type raises the JSON library's error.
class Serializer {
public:
    using named_key_t = std::pair<std::string, openssl::RsaPublicKey>;

    // "certificate": Base64 of a DER public key.
    static openssl::RsaPublicKey parseDsPublicKeyV1(const web::json::value& body);
    static std::string parseDsName(const web::json::value& body);
    // "encryptedAesKey" (Base64, encrypted for the service certificate), "encryptedPublicKey"
    // (Base64 of the DER key under that AES-128 key, ECB with PKCS#7 padding), then "ns".
    static named_key_t parseDsPublicKey(const config::VekConfig& config, const web::json::value& body);
    // "containerResponses": per element "name", "version", "allowedOrigins" (optional) and the
    // "osStorage" entry of this platform (framework::sysinfo::getPlatform()).
    static std::vector<ContainerInfo> parseContainerInfo(const web::json::value& body);
    static AtrInfo parseAtrInfo(const web::json::value& body);
    static VekManifest parseManifest(const web::json::value& manifest);
    static WebSocketInfo parseWebSocketInfo(const web::json::value& body);
};

web::json::value to_base64_json(const framework::memory::ByteBuffer& bytes);
web::json::value ds_public_key_to_json(const std::string& name, const openssl::RsaPublicKey& key);
web::json::value ds_public_keys_to_json(const std::vector<Serializer::named_key_t>& keys);
// {"ds", "ssl", "device"}, each only when there is something to say.
web::json::value certificates_to_json(const std::vector<Serializer::named_key_t>& keys,
                                      const std::optional<framework::memory::ByteBuffer>& ssl,
                                      const std::optional<framework::memory::ByteBuffer>& device);
web::json::value file_name_to_json(const boost::filesystem::path& path);
web::json::value log_files_to_json(const std::vector<boost::filesystem::path>& paths);
web::json::value websocket_info_to_json(const WebSocketInfo& info);
web::json::value websocket_infos_to_json(const std::vector<WebSocketInfo>& infos);

}  // namespace orv::vek::admin
