/*
 * Translates between the JSON bodies of the administration interface and the program's own types.
 * The parse methods read fields by name and let a wrong type or a failed decryption surface as an
 * exception, so a caller gets a complete value or none. An encrypted public key is unwrapped in
 * two steps: decryption with the configuration yields an AES key, which in turn opens the DER
 * bytes, and both are held in wiping buffers. The functions towards JSON are plain builders in
 * which binary data becomes Base64.
 */
#include "vek/plugin/admin/data/Serializer.hpp"

#include "framework/BasicException.hpp"
#include "framework/logging/Log.hpp"
#include "framework/memory/ByteBuffer.hpp"
#include "framework/memory/SecureWipe.hpp"
#include "framework/sysinfo/SystemInfo.hpp"
#include "openssl-wrapper/SecurityException.hpp"
#include "openssl-wrapper/rsa/SslAes.hpp"
#include "vek/rest/JsonFields.hpp"
#include "vek/security/VekSecurity.hpp"

#include <boost/algorithm/string/predicate.hpp>

#include <tuple>

namespace orv::vek::admin {
namespace {

using framework::logging::channel_core;
using framework::logging::error;
using framework::memory::ByteBuffer;

// The AES block, which is also the longest PKCS#7 padding.
constexpr std::size_t aes_block_bytes = 16;

using rest::required_field;

// as_string throws when the field holds anything but a JSON string; a number is not converted.
std::string required_string(const web::json::value& object, const std::string& key)
{
    return required_field(object, key).as_string();
}

// Wipes the bytes when it goes, whichever way the parse ends.
class WipedBytes {
public:
    // Pass a temporary or a moved buffer: a copy left with the caller would not be wiped.
    explicit WipedBytes(ByteBuffer bytes) : bytes_(std::move(bytes)) {}
    ~WipedBytes() { framework::memory::secure_wipe(bytes_.data(), bytes_.size()); }
    // Barring copies also suppresses the implicit move, so the bytes keep one owner that wipes
    // them.
    WipedBytes(const WipedBytes&) = delete;
    WipedBytes& operator=(const WipedBytes&) = delete;
    // The reference is good only as long as this object lives; afterwards the bytes are gone.
    ByteBuffer& get() { return bytes_; }

private:
    ByteBuffer bytes_;
};

// The decrypted text is wiped once its bytes are in `key`. The returned key is not wiped here, so
// the caller has to put it into a WipedBytes.
ByteBuffer decrypt_aes_key(const config::VekConfig& config, const std::string& text)
{
    std::string plain = security::VekSecurity::decrypt(config, ByteBuffer::fromBase64String(text));
    ByteBuffer key(plain.begin(), plain.end());
    framework::memory::secure_wipe(plain);
    return key;
}

// The AES layer removes no padding: a PKCS#7 tail (1 to 16 bytes, each its count) is checked and
// cut here, so a key garbled in transit is refused instead of parsed with stray bytes.
void strip_pkcs7_padding(ByteBuffer& plain)
{
    // An empty buffer counts as 0 and so fails the same range test as a real last byte of 0.
    const std::size_t count = plain.empty() ? 0 : plain.back();
    // The bound by plain.size() keeps the loop's index from wrapping below zero. A tail of 03 03
    // 03 passes with count 3; 03 01 03 fails at i = 1, and a last byte of 17 fails before the
    // loop.
    bool valid = count >= 1 && count <= aes_block_bytes && count <= plain.size();
    for (std::size_t i = 0; valid && i < count; ++i) {
        valid = plain[plain.size() - 1 - i] == count;
    }
    if (!valid) {
        FRAMEWORK_THROW(openssl::SecurityException("The decrypted public key has no valid padding."));
    }
    plain.shrink(count);
}

// The padding count is readable only after decryption, so stripping comes last. As with the AES
// key, the caller wraps the result for wiping.
ByteBuffer decrypt_public_key(const ByteBuffer& aesKey, const std::string& text)
{
    ByteBuffer plain = openssl::decrypt(aesKey, openssl::aes_mode_t::aes_128_ecb, ByteBuffer::fromBase64String(text));
    strip_pkcs7_padding(plain);
    return plain;
}

// Throws if `array` is no JSON array or an element is no string, so one bad element refuses the
// list.
std::vector<std::string> string_list(const web::json::value& array)
{
    std::vector<std::string> strings;
    for (const auto& element : array.as_array()) {
        strings.push_back(element.as_string());
    }
    return strings;
}

// The hash and package URL of the first "osStorage" entry for this platform.
std::pair<std::string, std::string> platform_storage(const web::json::value& storage)
{
    const std::string platform = framework::sysinfo::getPlatform();
    std::pair<std::string, std::string> found;
    for (const auto& entry : storage.as_array()) {
        // Letter case is ignored, so "linux" matches "Linux". Entries after the first match are
        // not read.
        if (boost::iequals(required_string(entry, "os"), platform)) {
            found.first = required_string(entry, "hash");
            found.second = required_string(entry, "storagePath");
            break;
        }
    }
    // Covers both no matching entry and a match with an empty hash or path, since `found` starts
    // out empty.
    if (found.first.empty() || found.second.empty()) {
        FRAMEWORK_LOG(channel_core, error, "JSON field \"osStorage\" does not contain an os setting for " << platform);
        FRAMEWORK_THROW(framework::InvalidArgumentException("A required parameter is missing."));
    }
    return found;
}

ContainerInfo container_info(const web::json::value& element)
{
    ContainerInfo info;
    info.id = required_string(element, "name");
    info.version = required_string(element, "version");
    // The origins may be left out, which gives an empty list; if present, they must be an array of
    // strings.
    if (element.has_field("allowedOrigins")) {
        info.allowedOrigins = string_list(element.at("allowedOrigins"));
    }
    std::tie(info.hash, info.storagePath) = platform_storage(required_field(element, "osStorage"));
    return info;
}

}  // namespace

// Takes the key unencrypted, as Base64 of its DER form, and therefore needs no configuration.
openssl::RsaPublicKey Serializer::parseDsPublicKeyV1(const web::json::value& body)
{
    return openssl::RsaPublicKey(ByteBuffer::fromBase64String(required_string(body, "certificate")), openssl::Der());
}

std::string Serializer::parseDsName(const web::json::value& body)
{
    return required_string(body, "ns");
}

Serializer::named_key_t Serializer::parseDsPublicKey(const config::VekConfig& config, const web::json::value& body)
{
    // The AES key has to be recovered first, because the second field is decrypted with it.
    WipedBytes aesKey(decrypt_aes_key(config, required_string(body, "encryptedAesKey")));
    WipedBytes der(decrypt_public_key(aesKey.get(), required_string(body, "encryptedPublicKey")));
    std::string name = parseDsName(body);
    // The key object is built before the wrappers are destroyed, so the DER bytes are still intact
    // while they are parsed.
    return {std::move(name), openssl::RsaPublicKey(der.get(), openssl::Der())};
}

std::vector<ContainerInfo> Serializer::parseContainerInfo(const web::json::value& body)
{
    std::vector<ContainerInfo> containers;
    // An exception in one element ends the whole parse, so no partial list is returned; an empty
    // array gives an empty list.
    for (const auto& element : required_field(body, "containerResponses").as_array()) {
        containers.push_back(container_info(element));
    }
    return containers;
}

AtrInfo Serializer::parseAtrInfo(const web::json::value& body)
{
    AtrInfo info;
    info.hash = required_string(body, "hash");
    info.storagePath = required_string(body, "storagePath");
    return info;
}

VekManifest Serializer::parseManifest(const web::json::value& manifest)
{
    VekManifest parsed;
    parsed.container = required_string(manifest, "container");
    parsed.hash = required_string(manifest, "hash");
    // Without this field parsed.config keeps its initial value. A present one must be a JSON
    // string, so a nested object throws.
    if (manifest.has_field("config")) {
        parsed.config = manifest.at("config").as_string();
    }
    return parsed;
}

WebSocketInfo Serializer::parseWebSocketInfo(const web::json::value& body)
{
    WebSocketInfo info;
    info.name = required_string(body, "name");
    // as_integer throws for a value that is no number, so a port in quotes is refused.
    info.port = required_field(body, "port").as_integer();
    return info;
}

web::json::value to_base64_json(const ByteBuffer& bytes)
{
    return web::json::value::string(bytes.toBase64String());
}

web::json::value ds_public_key_to_json(const std::string& name, const openssl::RsaPublicKey& key)
{
    // Passing true keeps the fields in the order they are set.
    web::json::value object = web::json::value::object(true);
    object["ns"] = web::json::value::string(name);
    object["base64"] = to_base64_json(openssl::RsaPublicKey::serialize(key, openssl::Der()));
    return object;
}

web::json::value ds_public_keys_to_json(const std::vector<Serializer::named_key_t>& keys)
{
    // Starting from array() makes an empty list come out as [] instead of null; assigning to index
    // i grows the array.
    web::json::value array = web::json::value::array();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        array[i] = ds_public_key_to_json(keys[i].first, keys[i].second);
    }
    return array;
}

// Parts that are not there are left out, not written as null: with no keys and neither certificate
// the result is {}.
web::json::value certificates_to_json(const std::vector<Serializer::named_key_t>& keys,
                                      const std::optional<ByteBuffer>& ssl, const std::optional<ByteBuffer>& device)
{
    web::json::value object = web::json::value::object(true);
    if (!keys.empty()) {
        object["ds"] = ds_public_keys_to_json(keys);
    }
    if (ssl) {
        object["ssl"] = to_base64_json(*ssl);
    }
    if (device) {
        object["device"] = to_base64_json(*device);
    }
    return object;
}

// Gives away only the last path component: "/data/logs/a.log" becomes "a.log". The log route
// compares requested names with that same component, so a listed name can be sent back as it
// stands.
web::json::value file_name_to_json(const boost::filesystem::path& path)
{
    return web::json::value::string(path.filename().string());
}

web::json::value log_files_to_json(const std::vector<boost::filesystem::path>& paths)
{
    web::json::value array = web::json::value::array();
    for (std::size_t i = 0; i < paths.size(); ++i) {
        array[i] = file_name_to_json(paths[i]);
    }
    return array;
}

web::json::value websocket_info_to_json(const WebSocketInfo& info)
{
    web::json::value object = web::json::value::object(true);
    object["name"] = web::json::value::string(info.name);
    object["port"] = web::json::value::number(info.port);
    return object;
}

web::json::value websocket_infos_to_json(const std::vector<WebSocketInfo>& infos)
{
    web::json::value array = web::json::value::array();
    for (std::size_t i = 0; i < infos.size(); ++i) {
        array[i] = websocket_info_to_json(infos[i]);
    }
    return array;
}

}  // namespace orv::vek::admin
