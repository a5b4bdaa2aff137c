#pragma once

#include "vek/config/VekConfig.hpp"
#include "vek/core/VekRegistry.hpp"
#include "vek/core/records/PluginFileInfo.hpp"

#include "support/AuthenticationToken.hpp"
#include "support/HttpsRig.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TempFolder.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orv::test {

// What the plug-in host's tests run in: temporary data and user folders, a free loopback port
// with the rig's certificate, containers copied into the data folder's layout, and the
// process's settings store over that folder.
class PluginHostRig {
public:
    PluginHostRig();

    // The configuration of a process on `port`; consent, when enabled, is asked for the listed
    // containers.
    vek::config::VekConfig config(int port, vek::config::run_mode_t mode = vek::config::run_mode_t::server,
                                  std::vector<std::string> consentContainers = {}) const;

    // Copies a test container library to plugins/<id>/<version>/ and returns its record, with the
    // file's SHA-256 in upper case (lower case with `lowerCaseHash`).
    vek::plugin::PluginFileInfo install(const std::string& target, const std::string& id, const std::string& version,
                                        vek::plugin::plugin_status_t status = vek::plugin::INSTALLED,
                                        bool lowerCaseHash = false) const;
    void store(std::vector<vek::plugin::PluginFileInfo> records) const;

    // Opens what `make(registry)` builds on a free port, with a settings store of that port.
    template <class Make>
    auto open(Make make, vek::config::run_mode_t mode = vek::config::run_mode_t::server,
              std::vector<std::string> consentContainers = {})
    {
        writeConsentSettings(consentContainers);
        return https.open([&](int port) {
            registry.emplace(config(port, mode, consentContainers));
            return make(*registry);
        });
    }

    HttpsReply get(const std::string& path, const HeaderList& headers = pageHeaders()) const
    {
        return https.client().request("GET", path, headers);
    }

    // The consent section of the settings file, which the settings store reads: enabled for
    // the listed containers, disabled when there are none.
    void writeConsentSettings(const std::vector<std::string>& containers) const;

    static HeaderList pageHeaders();
    // Grants the page of pageHeaders() consent for `type`.
    void grantConsent(const std::string& type) const;

    TempFolder folder;
    std::filesystem::path data;
    // The program the configurations name as their own executable, when set.
    std::filesystem::path execPath;
    ScopedEnvironment configHome;
    HttpsRig https;
    std::optional<vek::VekRegistry> registry;
};

}  // namespace orv::test
