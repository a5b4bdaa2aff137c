/*
 * Holds the service's settings in memory and ties them to files in the application data folder: a
 * settings object, a checksummed info file and the key files. Construction reads the held values
 * once; a later store runs the file write under the lock of the value it replaces. The port, the
 * timeout and both log levels are checked against the settings file at each get, which writes the
 * default back when the key is gone. Named keys and the system trust settings are not held but
 * read from disk at each call. Failed reads mostly end as a logged default or empty result.
 */
#include "vek/core/VekRegistry.hpp"

#include "framework/platform/KnownFolders.hpp"

#include "framework/filesystem/ConfinedPath.hpp"
#include "framework/filesystem/StoredFiles.hpp"
#include "framework/logging/Log.hpp"
#include "vek/VekException.hpp"
#include "vek/config/AtomicFile.hpp"
#include "vek/config/ChecksummedJson.hpp"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/filesystem/operations.hpp>
#include <cpprest/json.h>

#include <fstream>
#include <mutex>
#include <sstream>

namespace orv::vek {
namespace {

namespace fs = boost::filesystem;
namespace logging = framework::logging;
using config::ChecksummedJson;
using config::VekConfig;
using web::json::value;

constexpr char config_file_name[] = "orv_config.json";
constexpr char info_file_name[] = "orv.json";
constexpr char default_key_file_name[] = "certificate.crt";
constexpr char key_extension[] = ".crt";
constexpr char info_member[] = "config";
constexpr char containers_member[] = "containers";

constexpr char port_key[] = "port";
constexpr char timeout_key[] = "timeout";
constexpr char log_level_key[] = "log_level";
constexpr char log_expose_level_key[] = "log_expose_level";
// The word in the file differs from the name used in the code; with another word here, stored
// shared-mode sections would no longer be found.
constexpr char shared_mode_key[] = "citrix";
constexpr char consent_key[] = "consent";
constexpr char network_key[] = "network";
constexpr char ca_folder_key[] = "ca_certificates_dir";
constexpr char ca_update_key[] = "ca_update_command";

constexpr std::uint16_t default_port = 10443;
// The port value of a setting that names no TCP port.
struct port_value_ {};
constexpr std::uint32_t default_timeout = 60;
constexpr logging::log_level_t default_log_level = logging::info;
constexpr log::log_expose_level_t default_log_expose_level = log::expose_protected;

// A value and the lock that guards it; a store runs the value's file write under the lock.
template <class T>
class GuardedValue {
public:
    explicit GuardedValue(T value) : value_(std::move(value)) {}

    // Hands out a copy made under the lock, so the caller can keep using it while another thread
    // replaces the value.
    T get() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return value_;
    }

    template <class Write>
    void set(T value, Write&& write)
    {
        // The write runs before the assignment, so a write that throws leaves the old value held.
        // A write that only logs its failure lets the new value in. The mutex is not recursive:
        // write must not call get or set on the same object.
        std::lock_guard<std::mutex> lock(mutex_);
        write(value);
        value_ = std::move(value);
    }

private:
    mutable std::mutex mutex_;
    T value_;
};

// A JSON file as read: missing, a JSON object, or anything else (not JSON, not an object).
enum class file_state_t { missing, object, damaged };

// json is filled only in the object state and null in the other two, so check state before looking
// up a member.
struct JsonFile {
    file_state_t state;
    value json;
};

// Read and parse failures are logged and returned as damaged instead of being thrown. Callers
// depend on the difference from missing: write_config_key creates a missing file but leaves a
// damaged one alone.
JsonFile read_file(const VekConfig& config, const char* name)
{
    const fs::path path = config.getApplicationDataPath() / name;
    // The overload with an error code does not throw on a file system error, which matters because
    // this test stands outside the try block.
    boost::system::error_code ignored;
    if (!fs::exists(path, ignored)) {
        return {file_state_t::missing, value::null()};
    }
    try {
        std::ifstream in(path.string(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        // Catches a file that did not open or failed while being read. An empty file passes this
        // test, but it yields no JSON object and so still ends as damaged.
        if (!in) {
            FRAMEWORK_THROW(VekIoException("Failed to read the file") << framework::tag<config::file_path_>(path.string()));
        }
        value json = value::parse(text.str());
        if (json.is_object()) {
            return {file_state_t::object, std::move(json)};
        }
        FRAMEWORK_LOG(logging::channel_core, logging::warning, "The file " << path << " does not hold a JSON object");
    } catch (const std::exception& e) {
        FRAMEWORK_LOG_EXCEPTION(logging::channel_core, logging::warning, e);
    }
    return {file_state_t::damaged, value::null()};
}

// A failure ends here as a log line, so the caller goes on and the new value is held in memory
// even when the disk refuses it.
void write_file(const VekConfig& config, const char* name, const value& json)
{
    try {
        config::write_file_atomically(config.getApplicationDataPath() / name, json.serialize());
    } catch (const std::exception& e) {
        FRAMEWORK_LOG_EXCEPTION(logging::channel_core, logging::error, e);
    }
}

JsonFile read_config_file(const VekConfig& config)
{
    return read_file(config, config_file_name);
}

// Checks the type instead of converting: the string "60", the numbers -1 and 60.5, and 4294967296,
// one above the range, all throw. Inside read_setting such an exception leads to the default.
std::uint32_t as_uint32(const value& json, const char* key)
{
    if (!json.is_number() || !json.as_number().is_uint32()) {
        FRAMEWORK_THROW(framework::InvalidArgumentException(std::string("JSON field \"") + key +
                                                            "\" is not an unsigned 32-bit number"));
    }
    return json.as_number().to_uint32();
}

// One setting of "orv_config.json": the converted value of its key, or the default when the file
// or the key is missing or the value does not convert (logged).
template <class T, class Convert>
T read_setting(const VekConfig& config, const char* key, T otherwise, Convert convert)
{
    // convert rejects a value by throwing, and the catch below turns that into the default. The
    // file is not corrected: with "port": 0 the registry holds 10443 while the 0 stays in the
    // file, and getPort keeps returning 10443 because the key is present.
    try {
        const JsonFile file = read_config_file(config);
        if (file.state == file_state_t::object && file.json.has_field(key)) {
            return convert(file.json.at(key));
        }
    } catch (const std::exception& e) {
        FRAMEWORK_LOG_EXCEPTION(logging::channel_core, logging::warning, e);
    }
    return otherwise;
}

// A TCP port: 1 to 65535.
std::uint16_t read_port(const VekConfig& config)
{
    return read_setting(config, port_key, default_port, [](const value& json) {
        const std::uint32_t port = as_uint32(json, port_key);
        // The range has to be checked before the cast to 16 bits, which would turn 65536 into 0
        // and 75979 into 10443.
        if (port == 0 || port > 65535) {
            FRAMEWORK_THROW(framework::InvalidArgumentException("JSON field \"port\" is not a TCP port (1 to 65535)")
                            << framework::tag<port_value_>(port));
        }
        return static_cast<std::uint16_t>(port);
    });
}

std::uint32_t read_timeout(const VekConfig& config)
{
    return read_setting(config, timeout_key, default_timeout,
                        [](const value& json) { return as_uint32(json, timeout_key); });
}

SystemTrustSettings read_system_trust_settings(const VekConfig& config)
{
    // The platform's values are the defaults. Each key is read on its own, so a file can override
    // the folder and leave the update command as the platform gives it, or the reverse.
    SystemTrustSettings settings{framework::platform::system_authorities_folder().string(),
                                 framework::platform::system_authorities_update_command()};
    const auto text = [](const value& json) { return json.as_string(); };
    settings.folder = read_setting(config, ca_folder_key, settings.folder, text);
    settings.updateCommand = read_setting(config, ca_update_key, settings.updateCommand, text);
    return settings;
}

logging::log_level_t read_log_level(const VekConfig& config)
{
    // An unknown word does not lead to the default: log_level_from_string reads "verbose" as full.
    // The default info applies when the file is unusable, the key is missing or the value is not a
    // string.
    return read_setting(config, log_level_key, default_log_level,
                        [](const value& json) { return log_level_from_string(json.as_string()); });
}

log::log_expose_level_t read_log_expose_level(const VekConfig& config)
{
    return read_setting(config, log_expose_level_key, default_log_expose_level,
                        [](const value& json) { return log_expose_level_from_string(json.as_string()); });
}

agent::VekSharedModeConfig read_shared_mode_config(const VekConfig& config)
{
    return read_setting(config, shared_mode_key, agent::VekSharedModeConfig{}, [](const value& json) {
        const value section = value::parse(json.serialize());
        agent::VekSharedModeConfig shared;
        // "enabled" is required and the two numbers are optional. If it is missing, or a field has
        // the wrong type, the exception discards the whole section: {"enabled": true,
        // "register_interval": "5"} gives a default VekSharedModeConfig, not one with enabled set
        // and the interval skipped.
        shared.enabled = section.at("enabled").as_bool();
        if (section.has_field("register_interval")) {
            shared.register_interval = as_uint32(section.at("register_interval"), "register_interval");
        }
        if (section.has_field("inactive_counter")) {
            shared.inactive_counter = as_uint32(section.at("inactive_counter"), "inactive_counter");
        }
        return shared;
    });
}

config::VekConsentConfig read_consent_config(const VekConfig& config)
{
    return read_setting(config, consent_key, config::VekConsentConfig{},
                        [](const value& json) { return config::consent_config_from_json(json.serialize()); });
}

config::VekNetworkConfig read_network_config(const VekConfig& config)
{
    return read_setting(config, network_key, config::VekNetworkConfig{},
                        [](const value& json) { return config::network_config_from_json(json.serialize()); });
}

// damaged is kept apart from absent so that withDefault stores a default only when the file could
// be read, or does not exist, and the key is really not there.
enum class key_state_t { present, absent, damaged };

// The presence test of a setting with a default: the file is read anew at every call.
key_state_t config_key_state(const VekConfig& config, const char* key)
{
    const JsonFile file = read_config_file(config);
    if (file.state == file_state_t::damaged) {
        return key_state_t::damaged;
    }
    return file.state == file_state_t::object && file.json.has_field(key) ? key_state_t::present : key_state_t::absent;
}

// Sets one key of "orv_config.json". A damaged file is left as it is rather than replaced by an
// object holding only that key.
void write_config_key(const VekConfig& config, const char* key, const value& setting)
{
    // Reads the whole object, changes one key and writes the object back, so the other keys
    // survive, including those this code does not know.
    JsonFile file = read_config_file(config);
    if (file.state == file_state_t::damaged) {
        FRAMEWORK_LOG(logging::channel_core, logging::error,
                      "The settings file " << config_file_name << " cannot be read; it is kept as it is and \"" << key
                                           << "\" is not stored");
        return;
    }
    if (file.state == file_state_t::missing) {
        file.json = value::object();
    }
    file.json[key] = setting;
    write_file(config, config_file_name, file.json);
}

// The verified "config" value of "orv.json" as read; null when the file is missing or unusable or lacks
// "checksum" or "config". A checksum that does not verify raises.
value verified_info(const JsonFile& file)
{
    if (file.state != file_state_t::object || !file.json.has_field(ChecksummedJson::checksum_member) ||
        !file.json.has_field(info_member)) {
        return value::null();
    }
    const value& content = file.json.at(info_member);
    // The checksum lies beside "config" in the outer object and is compared with the value of
    // "config" alone; other outer members are not covered. A checksum that is not a string also
    // raises, through as_string.
    if (!ChecksummedJson::verify(content, file.json.at(ChecksummedJson::checksum_member).as_string())) {
        FRAMEWORK_THROW(VekConfigurationException("Invalid checksum on the configuration file"));
    }
    return content;
}

value read_info_file(const VekConfig& config)
{
    return verified_info(read_file(config, info_file_name));
}

std::vector<plugin::PluginFileInfo> read_plugin_file_info(const VekConfig& config)
{
    std::vector<plugin::PluginFileInfo> infos;
    try {
        const value content = read_info_file(config);
        if (!content.is_object() || !content.has_field(containers_member)) {
            return infos;
        }
        for (const value& record : content.at(containers_member).as_array()) {
            // An incomplete record is passed over and the rest are still read, unlike a member of
            // the wrong type, which throws and costs the whole list.
            if (!record.has_field("hash") || !record.has_field("path") || !record.has_field("status")) {
                continue;
            }
            infos.emplace_back(record.at("path").as_string(), record.at("hash").as_string(),
                               plugin::from_string(record.at("status").as_string()));
        }
    } catch (const std::exception& e) {
        FRAMEWORK_LOG_EXCEPTION(logging::channel_core, logging::warning, e);
        // Drops the records read before the failure, so the caller gets a list read to its end or
        // an empty one.
        infos.clear();
    }
    return infos;
}

void write_plugin_file_info(const VekConfig& config, const std::vector<plugin::PluginFileInfo>& infos)
{
    std::vector<value> records;
    for (const auto& info : infos) {
        value record = value::object();
        record["hash"] = value::string(info.hash);
        record["path"] = value::string(info.path.string());
        record["status"] = value::string(plugin::to_string(info.status));
        records.push_back(std::move(record));
    }
    // Starts from the stored content so that members other than "containers" are kept. This read
    // is deliberately outside the try block below: a checksum that does not verify throws out of
    // the function before anything is written, whereas a failed write is only logged.
    value content = read_info_file(config);
    // Null comes back for a missing or unusable file, or one without "checksum" or "config"; the
    // list then goes into a new object.
    if (!content.is_object()) {
        content = value::object();
    }
    content[containers_member] = value::array(std::move(records));
    try {
        ChecksummedJson::writeFile(config.getApplicationDataPath() / info_file_name, info_member, content);
    } catch (const std::exception& e) {
        FRAMEWORK_LOG_EXCEPTION(logging::channel_core, logging::error, e);
    }
}

// The key file of a name, or nothing for a name that is no plain stem or that would name the
// service's own certificate file, which lies in the same folder.
std::optional<fs::path> key_file(const VekConfig& config, const std::string& name)
{
    // The empty name stands for the default key and skips the name checks, since its file name is
    // fixed.
    if (name.empty()) {
        return config.getApplicationDataPath() / default_key_file_name;
    }
    const std::string file = name + key_extension;
    // The comparison uses the name with its extension: if the service's certificate file were
    // "service.crt", the key name "service" would be refused. Without it, storing or removing a
    // key of that name would hit the service's certificate.
    if (!framework::filesystem::is_plain_name(name) || file == config.getCertificatePath().filename().string()) {
        FRAMEWORK_LOG(logging::channel_core, logging::warning, "Refused the key name \"" << name << "\"");
        return std::nullopt;
    }
    return config.getApplicationDataPath() / file;
}

// Returns nothing when the file does not open, but lets an exception from building the key pass.
// The callers handle that differently: the single read returns nothing, while the listing skips
// just that file.
std::optional<openssl::RsaPublicKey> read_key(const fs::path& path)
{
    std::ifstream in(path.string(), std::ios::binary);
    if (!in) {
        FRAMEWORK_LOG(logging::channel_core, logging::warning, "Failed to open the file " << path);
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    const std::string pem = text.str();
    return openssl::RsaPublicKey(framework::memory::ByteBuffer(pem.begin(), pem.end()), openssl::Pem());
}

std::optional<openssl::RsaPublicKey> read_ds_public_key_from_disk(const VekConfig& config, const std::string& name)
{
    try {
        const auto path = key_file(config, name);
        // A refused name, a missing file and an unreadable key all give the caller the same empty
        // result. Of these, only the missing file leaves no line in the log.
        if (!path || !fs::exists(*path)) {
            return std::nullopt;
        }
        return read_key(*path);
    } catch (const std::exception& e) {
        FRAMEWORK_LOG_EXCEPTION(logging::channel_core, logging::warning, e);
        return std::nullopt;
    }
}

std::vector<VekRegistry::ds_public_key_t> read_ds_public_keys_from_disk(const VekConfig& config)
{
    std::vector<VekRegistry::ds_public_key_t> keys;
    try {
        const fs::path folder = config.getApplicationDataPath();
        if (!fs::is_directory(folder)) {
            return keys;
        }
        // The walk enters subfolders too, and a key is listed by its file stem alone, so files of
        // the same name in two folders give two entries with equal names.
        for (fs::recursive_directory_iterator entry(folder), end; entry != end; ++entry) {
            const fs::path& path = entry->path();
            // The extension is compared without regard to case, so "A.CRT" is listed as "A". The
            // default key is listed as well, under "certificate", unless that file is the
            // service's own certificate.
            if (!fs::is_regular_file(entry->status()) || path == config.getCertificatePath() ||
                !boost::iequals(path.extension().string(), key_extension)) {
                continue;
            }
            // This inner try limits a bad key to its own file. The outer one catches failures of
            // the walk itself and clears the list, so a partial walk is not returned as complete.
            try {
                if (auto key = read_key(path)) {
                    keys.emplace_back(path.stem().string(), std::move(*key));
                }
            } catch (const std::exception& e) {
                FRAMEWORK_LOG(logging::channel_core, logging::warning, "Failed to parse the DS public key at " << path);
                FRAMEWORK_LOG_EXCEPTION(logging::channel_core, logging::warning, e);
            }
        }
    } catch (const std::exception& e) {
        FRAMEWORK_LOG_EXCEPTION(logging::channel_core, logging::warning, e);
        keys.clear();
    }
    return keys;
}

void write_ds_public_key_to_disk(const VekConfig& config, const openssl::RsaPublicKey& key, const std::string& name)
{
    try {
        // For a refused name nothing is written, and the only trace is the warning from key_file;
        // the caller gets no error.
        if (const auto path = key_file(config, name)) {
            config::write_file_atomically(*path, openssl::RsaPublicKey::serialize(key, openssl::Pem()));
        }
    } catch (const std::exception& e) {
        FRAMEWORK_LOG(logging::channel_core, logging::warning, "Failed to open the file, persisting RSA public key failed");
        FRAMEWORK_LOG_EXCEPTION(logging::channel_core, logging::warning, e);
    }
}

void remove_ds_public_key_from_disk(const VekConfig& config, const std::string& name)
{
    try {
        // Removing a key that has no file is not a failure and is not logged.
        if (const auto path = key_file(config, name); path && fs::exists(*path)) {
            fs::remove(*path);
        }
    } catch (const std::exception& e) {
        FRAMEWORK_LOG_EXCEPTION(logging::channel_core, logging::warning, e);
    }
}

// The settings file and "orv.json": one that cannot be read (not a JSON object, or a checksum
// that does not verify) is moved aside.
void set_aside_damaged_files(const VekConfig& config)
{
    // While a damaged settings file is in place, write_config_key stores nothing. Once it is moved
    // away the file counts as missing, and the next getter with a default writes that default to a
    // new file.
    if (read_config_file(config).state == file_state_t::damaged) {
        framework::filesystem::set_aside(config.getApplicationDataPath().string() + "/" + config_file_name,
                                         "not a JSON object");
    }
    try {
        const JsonFile file = read_file(config, info_file_name);
        if (file.state == file_state_t::damaged) {
            // Thrown only to reach the catch below, so that both kinds of damage are set aside in
            // one place with the message as the reason.
            FRAMEWORK_THROW(VekConfigurationException("The configuration file is not a JSON object"));
        }
        // Called for its exception, so the result is dropped. A file that merely lacks "checksum"
        // or "config" gives null without raising and stays where it is.
        verified_info(file);
    } catch (const std::exception& e) {
        framework::filesystem::set_aside(config.getApplicationDataPath().string() + "/" + info_file_name, e.what());
    }
}

}  // namespace

struct VekRegistry::impl {
    explicit impl(VekConfig configuration)
        : config(std::move(configuration)), log_level(read_log_level(config)),
          log_expose_level(read_log_expose_level(config)), timeout(read_timeout(config)), port(read_port(config)),
          shared_mode_config(read_shared_mode_config(config)), ds_public_key(read_ds_public_key_from_disk(config, "")),
          plugin_file_infos(read_plugin_file_info(config)), web_socket_infos({})
    {
        // These two settings go into config itself, which getConfig hands out by reference without
        // a lock. They are therefore set here, before the object can be reached by another thread.
        config.setConsentConfig(read_consent_config(config));
        config.network = read_network_config(config);
    }

    // The held value while the file holds the key (or cannot be read); else the default, stored.
    template <class T>
    T withDefault(GuardedValue<T>& held, const char* key, T otherwise, const value& stored)
    {
        // The file is read at each get to notice a removed key: if 8443 is held and "port" is
        // deleted from the file, the next getPort stores and returns 10443. A changed value is not
        // picked up, because a present key returns what was read at construction.
        if (config_key_state(config, key) != key_state_t::absent) {
            return held.get();
        }
        // otherwise and stored must be the same value, once as the held type and once as JSON. The
        // callback ignores its argument because stored is already in the form the file needs.
        held.set(otherwise, [&](const T&) { write_config_key(config, key, stored); });
        return otherwise;
    }

    // Must stay declared before the guarded values: members are initialised in the order of
    // declaration, and the readers that fill those values take config as their argument.
    VekConfig config;
    // Serialises the named key files and the key listing.
    std::mutex config_mutex;
    GuardedValue<logging::log_level_t> log_level;
    GuardedValue<log::log_expose_level_t> log_expose_level;
    GuardedValue<std::uint32_t> timeout;
    GuardedValue<std::uint16_t> port;
    GuardedValue<agent::VekSharedModeConfig> shared_mode_config;
    // The default key only; empty when its file is missing or cannot be read as a key. Its file is
    // written and removed under this value's own lock, not under config_mutex.
    GuardedValue<std::optional<openssl::RsaPublicKey>> ds_public_key;
    GuardedValue<std::vector<plugin::PluginFileInfo>> plugin_file_infos;
    // Lives in memory only and starts empty with each new registry.
    GuardedValue<std::vector<admin::WebSocketInfo>> web_socket_infos;
};

VekRegistry::VekRegistry(config::VekConfig config) : impl_(std::make_shared<impl>(std::move(config))) {}

const config::VekConfig& VekRegistry::getConfig() const
{
    // The reference points into impl_, so it is valid only as long as that object lives.
    return impl_->config;
}

void VekRegistry::setDamagedFilesAside() const
{
    set_aside_damaged_files(impl_->config);
}

std::uint16_t VekRegistry::getPort() const
{
    return impl_->withDefault(impl_->port, port_key, default_port, value::number(default_port));
}

SystemTrustSettings VekRegistry::getSystemTrustSettings() const
{
    // Read from the file at each call, so an edit takes effect without a restart. Missing keys are
    // not written back.
    return read_system_trust_settings(impl_->config);
}

std::uint32_t VekRegistry::getTimeout() const
{
    return impl_->withDefault(impl_->timeout, timeout_key, default_timeout, value::number(default_timeout));
}

framework::logging::log_level_t VekRegistry::getLogLevel() const
{
    return impl_->withDefault(impl_->log_level, log_level_key, default_log_level,
                              value::string(log_level_to_string(default_log_level)));
}

log::log_expose_level_t VekRegistry::getLogExposeLevel() const
{
    return impl_->withDefault(impl_->log_expose_level, log_expose_level_key, default_log_expose_level,
                              value::string(log_expose_level_to_string(default_log_expose_level)));
}

agent::VekSharedModeConfig VekRegistry::getSharedModeConfig() const
{
    // Returns what was read at construction. Unlike the port or timeout getters, it neither looks
    // at the file again nor stores a default there.
    return impl_->shared_mode_config.get();
}

std::vector<plugin::PluginFileInfo> VekRegistry::getPluginFileInfos() const
{
    return impl_->plugin_file_infos.get();
}

void VekRegistry::storePluginFileInfos(std::vector<plugin::PluginFileInfo> infos) const
{
    // The list is written first and held afterwards. If the info file's checksum does not verify,
    // the exception reaches the caller and the previous list stays held.
    impl_->plugin_file_infos.set(std::move(infos), [this](const std::vector<plugin::PluginFileInfo>& list) {
        write_plugin_file_info(impl_->config, list);
    });
}

std::vector<admin::WebSocketInfo> VekRegistry::getWebSocketInfos() const
{
    return impl_->web_socket_infos.get();
}

void VekRegistry::storeWebSocketInfos(std::vector<admin::WebSocketInfo> infos) const
{
    // Nothing goes to disk, hence the empty write; set is used for its lock.
    impl_->web_socket_infos.set(std::move(infos), [](const auto&) {});
}

std::optional<openssl::RsaPublicKey> VekRegistry::getDsPublicKey() const
{
    return impl_->ds_public_key.get();
}

std::optional<openssl::RsaPublicKey> VekRegistry::getDsPublicKey(const std::string& name) const
{
    // The default key is answered from memory. A named key is read from its file each time, so one
    // placed in the folder while the service runs is found at the next call.
    if (name.empty()) {
        return getDsPublicKey();
    }
    std::lock_guard<std::mutex> lock(impl_->config_mutex);
    return read_ds_public_key_from_disk(impl_->config, name);
}

std::vector<VekRegistry::ds_public_key_t> VekRegistry::getDsPublicKeys() const
{
    std::lock_guard<std::mutex> lock(impl_->config_mutex);
    // The list comes wholly from disk, the default key included, and not from the held value.
    return read_ds_public_keys_from_disk(impl_->config);
}

void VekRegistry::storeDsPublicKey(const std::string& name, const openssl::RsaPublicKey& key) const
{
    // The default key has to go through its guarded value; writing only the file would leave
    // getDsPublicKey returning the old key.
    if (name.empty()) {
        return setDefaultDsPublicKey(key);
    }
    std::lock_guard<std::mutex> lock(impl_->config_mutex);
    write_ds_public_key_to_disk(impl_->config, key, name);
}

void VekRegistry::setDefaultDsPublicKey(const openssl::RsaPublicKey& key) const
{
    impl_->ds_public_key.set(key, [this](const std::optional<openssl::RsaPublicKey>& held) {
        // held is the value just built from key, so it is not empty and can be dereferenced.
        write_ds_public_key_to_disk(impl_->config, *held, "");
    });
}

void VekRegistry::removeDsPublicKey() const
{
    // Memory and file are cleared under one lock. A failed removal is only logged, and the held
    // key is still dropped.
    impl_->ds_public_key.set(std::nullopt, [this](const auto&) { remove_ds_public_key_from_disk(impl_->config, ""); });
}

void VekRegistry::removeDsPublicKey(const std::string& name) const
{
    // As when storing, the empty name must clear the held key too, not just delete the file.
    if (name.empty()) {
        return removeDsPublicKey();
    }
    std::lock_guard<std::mutex> lock(impl_->config_mutex);
    remove_ds_public_key_from_disk(impl_->config, name);
}

}  // namespace orv::vek
