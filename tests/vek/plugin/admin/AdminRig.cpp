/*
 * Runs the real service next to a scripted package server and gives tests the calls, tokens,
 * packages and file checks they need. The constructor prepares the CA file, keys and settings, all
 * before start() launches the service and reads the uid that token() puts into its claims. A
 * deployment test typically builds a package, puts it at a path with serve() or serveFile(), names
 * its URL and hash in containersBody(), and then polls the service's orv.json through
 * waitForStatus(). The scripts are shared with the package server's handler, so mutex_ guards
 * them.
 */
#include "vek/plugin/admin/AdminRig.hpp"

#include "framework/memory/ByteBuffer.hpp"
#include "openssl-wrapper/hash/SslHash.hpp"
#include "support/TempFolder.hpp"
#include "support/WaitUntil.hpp"
#include "framework/sysinfo/SystemInfo.hpp"
#include "support/ZipBuilder.hpp"
#include "vek/config/VekConfig.hpp"
#include "vek/core/VekRegistry.hpp"
#include "vek/plugin/TestContainers.hpp"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>

namespace orv::test {

AdminRig::AdminRig(std::string program) : service(std::move(program))
{
    writeFile(folder_.path() / "trusted-ca.pem", https_.authorityCertificatePem());
    // A process gets its environment when it is launched, so this must be set before start().
    service.setEnvironment("SSL_CERT_FILE", (folder_.path() / "trusted-ca.pem").string());
    const auto& issued = https_.serverCertificate();
    // The handler keeps a pointer to this rig, so the rig must stay where it is while the server
    // exists. packages_ is the last member declared and therefore the first destroyed, before the
    // map and the mutex that the handler uses.
    packages_ = std::make_unique<ScriptedHttpServer>(
        [this](const std::string& target) {
            std::lock_guard<std::mutex> lock(mutex_);
            const auto found = scripts_.find(target);
            if (found == scripts_.end()) {
                return ScriptedHttpServer::Script{
                    ScriptedHttpServer::send(ScriptedHttpServer::response(404, "Not Found", "")),
                    ScriptedHttpServer::close()};
            }
            // Returns a copy made under the lock, so a later serve() for the same path can't
            // change a script already handed out.
            return found->second;
        },
        ScriptedHttpServer::TlsIdentity{https_.serverCertificateChain(), issued.privateKeyPem});
    std::filesystem::create_directories(service.dataFolder());
    // The same key as the default one and under the namespace the deployments' tokens name.
    writeFile(service.dataFolder() / "certificate.crt", signer.publicKeyPem());
    writeFile(service.dataFolder() / "acme.crt", signer.publicKeyPem());
    service.setSetting("log_level", "\"debug\"");
}

void AdminRig::start()
{
    service.start();
    // This call needs no token, which matters because no token can be made before the uid is
    // known.
    const HttpsReply info = call("GET", "/v2");
    uid = info.json().at("data").at("uid").as_string();
}

void AdminRig::restart()
{
    // Only the service process is stopped: the data folder, the served scripts and the download
    // counts carry over.
    service.stop();
    start();
}

std::string AdminRig::token(const std::string& application, const std::string& ns) const
{
    return signer.token(jwt_claims(uid, std::time(nullptr) + 600, application, ns));
}

HttpsReply AdminRig::call(const std::string& method, const std::string& path, const std::string& body,
                          const std::optional<std::string>& token) const
{
    HeaderList headers{{"Origin", "https://admin.example"}};
    // Without a token the header is left out altogether; an empty string would still send "Bearer
    // " with nothing after it.
    if (token) {
        headers.emplace_back("Authorization", "Bearer " + *token);
    }
    return HttpsClient(service.port(), service.certificatePem()).request(method, path, headers, body);
}

std::string AdminRig::zip(const Entries& entries) const
{
    // Gives each archive a name of its own, from package-1.zip on, so that a later package doesn't
    // overwrite an earlier one.
    static std::atomic<int> counter{0};
    const auto path = folder_.path() / ("package-" + std::to_string(++counter) + ".zip");
    {
        // The inner scope destroys the builder before the file is read back.
        ZipBuilder builder(path);
        for (const auto& [name, content] : entries) {
            builder.add(name, content);
        }
    }
    return orv::test::readFile(path);
}

std::string AdminRig::library(const std::string& target)
{
    return orv::test::readFile(test_container(target));
}

std::string AdminRig::sha256(const std::string& bytes)
{
    using framework::memory::ByteBuffer;
    const auto digest =
        openssl::hash<openssl::digest_t::sha256>(openssl::Digest<2>(), ByteBuffer(bytes.begin(), bytes.end()));
    return ByteBuffer(digest.begin(), digest.end()).toHexString();
}

std::string AdminRig::containerPackage(const std::string& target, const std::string& name) const
{
    // The library is read once, so the hash in the manifest belongs to exactly the bytes packed
    // beside it.
    const std::string bytes = library(target);
    return zip(
        {{"manifest.json", R"({"container":")" + name + R"(","hash":")" + sha256(bytes) + R"("})"}, {name, bytes}});
}

void AdminRig::serve(const std::string& path, ScriptedHttpServer::Script script)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A second call for the same path replaces the script, so a test can change the answer while
    // the service runs.
    scripts_[path] = std::move(script);
}

void AdminRig::serveFile(const std::string& path, const std::string& bytes)
{
    serve(path,
          {ScriptedHttpServer::send(ScriptedHttpServer::response(200, "OK", bytes)), ScriptedHttpServer::close()});
}

std::size_t AdminRig::downloads(const std::string& path) const
{
    const auto heads = packages_->requests();
    return static_cast<std::size_t>(std::count_if(heads.begin(), heads.end(), [&path](const std::string& head) {
        // Matches only at the start of the request head, and the space after the path ends it:
        // "/a" counts "GET /a HTTP/1.1" but not "GET /a.zip HTTP/1.1".
        return head.rfind("GET " + path + " ", 0) == 0;
    }));
}

std::string AdminRig::containersBody(const std::string& name, const std::string& version, const std::string& hash,
                                     const std::string& url, const std::vector<std::string>& origins)
{
    web::json::value origin_list = web::json::value::array();
    for (std::size_t i = 0; i < origins.size(); ++i) {
        // Writing to the next index makes the JSON array grow. With no origins it stays an empty
        // array and the field is still sent.
        origin_list[i] = web::json::value::string(origins[i]);
    }
    web::json::value storage = web::json::value::object();
    // The platform is that of the test process, which runs on the same machine as the service.
    storage["os"] = web::json::value::string(framework::sysinfo::getPlatform());
    storage["hash"] = web::json::value::string(hash);
    storage["storagePath"] = web::json::value::string(url);
    web::json::value container = web::json::value::object();
    container["name"] = web::json::value::string(name);
    container["version"] = web::json::value::string(version);
    container["allowedOrigins"] = origin_list;
    container["osStorage"] = web::json::value::array({storage});
    web::json::value body = web::json::value::object();
    body["containerResponses"] = web::json::value::array({container});
    return body.serialize();
}

std::string AdminRig::status(const std::string& name, const std::string& version) const
{
    const std::string text = orv::test::readFile(service.dataFolder() / "orv.json");
    if (text.empty()) {
        return {};
    }
    const auto json = web::json::value::parse(text);
    if (!json.has_field("config") || !json.at("config").has_field("containers")) {
        return {};
    }
    // The slashes at both ends make name and version match as whole folder names: version "1.0"
    // finds ".../1.0/container.so" but not ".../1.0.1/container.so".
    const std::string folder = "/plugins/" + name + "/" + version + "/";
    for (const auto& record : json.at("config").at("containers").as_array()) {
        if (record.at("path").as_string().find(folder) != std::string::npos) {
            return record.at("status").as_string();
        }
    }
    return {};
}

bool AdminRig::waitForStatus(const std::string& name, const std::string& version, const std::string& wanted,
                             std::chrono::milliseconds timeout) const
{
    // Each poll reads orv.json afresh, so changes made by the running service are seen.
    return waitUntil([&] { return status(name, version) == wanted; }, timeout);
}

void AdminRig::storeContainer(const std::string& target, const std::string& name, const std::string& version,
                              vek::plugin::plugin_status_t status) const
{
    const auto folder = versionFolder(name, version);
    std::filesystem::create_directories(folder);
    const std::string bytes = library(target);
    writeFile(folder / "container.so", bytes);
    // The configuration points at the service's own data folder, so the registry writes the record
    // where the service will look for it.
    const vek::config::VekConfig config("https://127.0.0.1", service.port(), 60, "uid", service.dataFolder().string(),
                                        (service.dataFolder() / "smartcard_list.txt").string());
    vek::VekRegistry(config).storePluginFileInfos(
        {vek::plugin::PluginFileInfo((folder / "container.so").string(), sha256(bytes), status)});
}

std::vector<std::string> AdminRig::dataFiles() const
{
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(service.dataFolder())) {
        const std::string relative = std::filesystem::relative(entry.path(), service.dataFolder()).string();
        if (entry.path().extension() != ".log" && !entry.is_directory()) {
            files.push_back(relative);
        }
    }
    // Directory iteration has no fixed order, so the names are sorted to let tests compare whole
    // lists.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace orv::test
