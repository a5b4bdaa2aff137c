#pragma once

#include "support/HttpsClient.hpp"
#include "support/HttpsRig.hpp"
#include "support/JwtSigner.hpp"
#include "support/ScriptedHttpServer.hpp"
#include "support/ServiceProcess.hpp"
#include "support/TempFolder.hpp"
#include "vek/core/records/PluginStatus.hpp"

#include <cpprest/json.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orv::test {

// The real service in run mode server with the administration server's key stored (as the default
// key and under the namespace "acme"), logging at debug level, a
// token maker for that key, and a package server on HTTPS whose CA the service trusts (through
// SSL_CERT_FILE), serving what each test puts at each path.
class AdminRig {
public:
    using Entries = std::vector<std::pair<std::string, std::string>>;

    // The service program to run: the build's, or a copy (the known-card list lies beside it).
    explicit AdminRig(std::string program = ORV_VEK_SERVICE_PATH);

    // Starts the service and learns its uid.
    void start();
    // Stops and starts it again on the same folders.
    void restart();

    // A valid token for the default key: "application" and "ns" as given (left out when empty).
    std::string token(const std::string& application = "12", const std::string& ns = {}) const;
    HttpsReply call(const std::string& method, const std::string& path, const std::string& body = {},
                    const std::optional<std::string>& token = std::nullopt) const;

    // Package bytes: a zip of the entries, in order.
    std::string zip(const Entries& entries) const;
    // The bytes of a hand-written test container library.
    static std::string library(const std::string& target);
    static std::string sha256(const std::string& bytes);
    // A package of the test container with its manifest: {"container": name, "hash": library hash}.
    std::string containerPackage(const std::string& target = "orv-test-container",
                                 const std::string& name = "container.so") const;

    // Serves `script` at the path (answers 404 where nothing is put).
    void serve(const std::string& path, ScriptedHttpServer::Script script);
    void serveFile(const std::string& path, const std::string& bytes);
    std::string url(const std::string& path) const { return packages_->url(path); }
    // How many requests for the path the package server received.
    std::size_t downloads(const std::string& path) const;
    ScriptedHttpServer& packageServer() { return *packages_; }

    // The body of a container request of one container.
    static std::string containersBody(const std::string& name, const std::string& version, const std::string& hash,
                                      const std::string& url, const std::vector<std::string>& origins = {});
    HttpsReply deploy(const std::string& body) const
    {
        return call("POST", "/v2/admin/containers", body, token("12", "acme"));
    }

    // The stored status of the container's record ("" when there is none).
    std::string status(const std::string& name, const std::string& version) const;
    bool waitForStatus(const std::string& name, const std::string& version, const std::string& status,
                       std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

    std::filesystem::path versionFolder(const std::string& name, const std::string& version) const
    {
        return service.dataFolder() / "plugins" / name / version;
    }
    // Before a start: the test container library as plugins/<name>/<version>/container.so with a
    // stored record of that status (the manager loads every stored record, whatever its status).
    void storeContainer(const std::string& target, const std::string& name, const std::string& version,
                        vek::plugin::plugin_status_t status) const;
    // Every file below the data folder, relative to it, except the log files.
    std::vector<std::string> dataFiles() const;

    ServiceProcess service;
    JwtSigner signer;
    std::string uid;

private:
    TempFolder folder_;
    HttpsRig https_;
    mutable std::mutex mutex_;
    std::map<std::string, ScriptedHttpServer::Script> scripts_;
    std::unique_ptr<ScriptedHttpServer> packages_;
};

}  // namespace orv::test
