#pragma once

#include "framework/logging/LogLevel.hpp"
#include "openssl-wrapper/rsa/SslRsaPublicKey.hpp"
#include "vek/config/VekConfig.hpp"
#include "vek/core/LogLevelWords.hpp"
#include "vek/core/VekSharedModeConfig.hpp"
#include "vek/core/records/PluginFileInfo.hpp"
#include "vek/core/records/WebSocketInfo.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orv::vek {

// Where a root service makes its certificate a system authority: "ca_certificates_dir" and
// "ca_update_command" of "orv_config.json" (read only; by default the platform's folder and command).
struct SystemTrustSettings {
    std::string folder;
    std::string updateCommand;
};

// The settings store of one process. It reads every setting once at construction from the
// configuration's application data folder: "orv_config.json" (plain JSON: port, time-out, log
// levels, shared-mode, consent and network settings), "orv.json" (checksummed: the stored
// containers) and the administration server's public keys (".crt" files, "certificate.crt" being
// the default key). Each value is held behind its own lock and written back only when stored.
// Copies share one state; every operation may be called from any thread, and none fails because
// of a missing or damaged file.
class VekRegistry {
public:
    using ds_public_key_t = std::pair<std::string, openssl::RsaPublicKey>;

    explicit VekRegistry(config::VekConfig config);

    // The configuration, with the consent and network settings of "orv_config.json".
    const config::VekConfig& getConfig() const;

    // The value read at construction when "orv_config.json" holds the key now; otherwise the
    // default (10443, 60 seconds, info, protected), which is then stored into the file. A file
    // that is not a JSON object is never rewritten: the held value is returned and the problem
    // logged, so a damaged file keeps its content.
    // Moves the settings file or "orv.json" aside when it cannot be read (a start does this once
    // its log is open); the values read from it are the defaults already.
    void setDamagedFilesAside() const;

    std::uint16_t getPort() const;
    std::uint32_t getTimeout() const;
    framework::logging::log_level_t getLogLevel() const;
    log::log_expose_level_t getLogExposeLevel() const;

    agent::VekSharedModeConfig getSharedModeConfig() const;
    SystemTrustSettings getSystemTrustSettings() const;

    std::vector<plugin::PluginFileInfo> getPluginFileInfos() const;
    // Rewrites the container list in "orv.json" (other members of its "config" stay), then holds
    // it. A file whose checksum does not verify raises VekConfigurationException "Invalid checksum
    // on the configuration file" and changes nothing.
    void storePluginFileInfos(std::vector<plugin::PluginFileInfo> infos) const;

    // Held in memory only.
    std::vector<admin::WebSocketInfo> getWebSocketInfos() const;
    void storeWebSocketInfos(std::vector<admin::WebSocketInfo> infos) const;

    // Key names are plain file-name stems ("" is the default key). A name holding "/", "\" or ":",
    // "." or "..", or naming the service's own certificate file, is refused: it reads as no key,
    // and storing or removing it changes nothing.
    std::optional<openssl::RsaPublicKey> getDsPublicKey() const;
    std::optional<openssl::RsaPublicKey> getDsPublicKey(const std::string& name) const;
    // Every ".crt" file below the folder (extension in any case) that holds a PEM public key, by
    // file stem, except the service certificate; the default key is listed as "certificate".
    std::vector<ds_public_key_t> getDsPublicKeys() const;
    void storeDsPublicKey(const std::string& name, const openssl::RsaPublicKey& key) const;
    void setDefaultDsPublicKey(const openssl::RsaPublicKey& key) const;
    void removeDsPublicKey() const;
    void removeDsPublicKey(const std::string& name) const;

private:
    struct impl;
    std::shared_ptr<impl> impl_;
};

}  // namespace orv::vek
