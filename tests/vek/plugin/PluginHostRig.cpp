/*
 * Builds the surroundings in which the plug-in host's tests run: folders, container files with
 * their records, settings and consent. Files go below one temporary folder, and each configuration
 * made here points into it, so separate registries built from config() share the same stored data.
 * Tests install and store containers first and then call open(), which fills the registry that
 * grantConsent() uses.
 */
#include "vek/plugin/PluginHostRig.hpp"

#include "framework/memory/ByteBuffer.hpp"
#include "openssl-wrapper/hash/SslHash.hpp"
#include "vek/consent/VekConsent.hpp"
#include "vek/plugin/TestContainers.hpp"

#include "support/ListenerTls.hpp"

#include <cctype>

namespace orv::test {

namespace fs = std::filesystem;

// The folder member is declared before data and configHome, so it exists by the time their paths
// are derived from it.
PluginHostRig::PluginHostRig() : data(folder / "data"), configHome("XDG_CONFIG_HOME", (folder / "config").string())
{
    fs::create_directories(data);
    serve_rig_certificate(https);
}

vek::config::VekConfig PluginHostRig::config(int port, vek::config::run_mode_t mode,
                                             std::vector<std::string> consentContainers) const
{
    vek::config::VekConfig config("https://127.0.0.1", port, 60, "test-uid", data.string(),
                                  (data / "smartcard_list.txt").string());
    config.run_mode = mode;
    if (!execPath.empty()) {
        config.setExecPath(execPath.string());
    }
    // Read before the next line moves the list away, after which its emptiness would say nothing.
    const bool consent = !consentContainers.empty();
    config.setConsentConfig(vek::config::VekConsentConfig{consent, std::move(consentContainers)});
    return config;
}

vek::plugin::PluginFileInfo PluginHostRig::install(const std::string& target, const std::string& id,
                                                   const std::string& version, vek::plugin::plugin_status_t status,
                                                   bool lowerCaseHash) const
{
    // For example plugins/test-container/1.4.3/orv-test-container.so below the data folder. The
    // local name hides the rig's own folder member.
    const fs::path folder = data / "plugins" / id / version;
    fs::create_directories(folder);
    const fs::path file = folder / (target + ".so");
    fs::copy_file(test_container(target), file, fs::copy_options::overwrite_existing);
    // The hash is taken from the installed copy, so the record matches the file that the host will
    // load until a test alters one of them.
    const auto digest = openssl::hash<openssl::digest_t::sha256>(openssl::Digest<2>(), boost::filesystem::path(file));
    std::string hash = framework::memory::ByteBuffer(digest.begin(), digest.end()).toHexString();
    if (lowerCaseHash) {
        for (char& c : hash) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    // The record is only returned. A test hands it to store() or to the manager, often after
    // changing it.
    return vek::plugin::PluginFileInfo(file.string(), hash, status);
}

void PluginHostRig::store(std::vector<vek::plugin::PluginFileInfo> records) const
{
    // A registry of its own is used because the rig's member is still empty before open().
    vek::VekRegistry(config(https.port())).storePluginFileInfos(std::move(records));
}

void PluginHostRig::writeConsentSettings(const std::vector<std::string>& containers) const
{
    const vek::config::VekConsentConfig consent{!containers.empty(), containers};
    writeFile(data / "orv_config.json", "{\"consent\":" + vek::config::consent_config_to_json(consent) + "}");
}

HeaderList PluginHostRig::pageHeaders()
{
    // get() sends these headers by default and grantConsent() grants consent with them, so both
    // speak for the same page.
    return {{"Origin", "https://app.example.com"}, {"X-Authentication-Token", make_authentication_token("page")}};
}

void PluginHostRig::grantConsent(const std::string& type) const
{
    web::http::http_headers headers;
    for (const auto& [name, value] : pageHeaders()) {
        headers.add(name, value);
    }
    vek::consent::VekConsentData consent;
    consent.type = type;
    // Needs an earlier open(), because dereferencing the empty optional would be undefined.
    vek::consent::VekConsent::grantConsent(registry->getConfig(), headers, consent);
}

}  // namespace orv::test
