// Container deployment through the running service: packages fetched from a server of the test,
// checked, unpacked, recorded and loaded, and every way a package can be wrong.
#include "vek/plugin/admin/AdminRig.hpp"

#include "support/WaitUntil.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

namespace fs = std::filesystem;
using orv::test::AdminRig;
using orv::test::ScriptedHttpServer;

class ContainerDeploymentTest : public ::testing::Test {
protected:
    // The address is made of the name and version the library itself reports, with dashes for
    // dots, as in test-container-v1-4-3. A container that is not loaded gives 404.
    int containerStatus(const std::string& address) const
    {
        return rig.call("GET", "/v2/containers/" + address + "/").status;
    }
    // The record says INSTALLED a moment before the listener opens: waits for the answer.
    bool answers(const std::string& address) const
    {
        return orv::test::waitUntil([&] { return containerStatus(address) == 200; });
    }

    // Deploys the test container from `path` and waits until it is installed.
    void install(const std::string& name, const std::string& version, const std::string& path,
                 const std::string& target = "orv-test-container")
    {
        // The same bytes are served and hashed, so the package passes the hash check. A failing
        // ASSERT in here returns from this helper only; the calling test goes on.
        const std::string package = rig.containerPackage(target);
        rig.serveFile(path, package);
        ASSERT_EQ(rig.deploy(AdminRig::containersBody(name, version, AdminRig::sha256(package), rig.url(path))).status,
                  200);
        ASSERT_TRUE(rig.waitForStatus(name, version, "INSTALLED")) << rig.service.log();
    }

    AdminRig rig;
};

TEST_F(ContainerDeploymentTest, AnswersBeforeTheStalledPackageArrivesThenInstallsLoadsAndKeepsItAcrossARestart)
{
    const std::string package = rig.containerPackage();
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(package.size()) + "\r\n\r\n";
    const std::size_t half = package.size() / 2;
    // The header promises the full length, but only the first half follows before the connection
    // is held. For 1001 bytes that is 500 now and 501 after the release, so the download cannot
    // end early.
    rig.serve("/files/box.zip?sig=abc",
              {ScriptedHttpServer::send(head + package.substr(0, half)), ScriptedHttpServer::hold(),
               ScriptedHttpServer::send(package.substr(half)), ScriptedHttpServer::close()});
    rig.start();

    const auto reply = rig.deploy(AdminRig::containersBody("test-container", "1.4.3", AdminRig::sha256(package),
                                                           rig.url("/files/box.zip?sig=abc"), {"https://app.example"}));
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.json().at("data").as_bool(), true);
    // A held connection proves that the service is in the middle of the download, so the checks up
    // to the release see a steady state: recorded as DOWNLOADING, but not yet served.
    ASSERT_TRUE(orv::test::waitUntil([&] { return rig.packageServer().heldConnections() == 1; }));
    EXPECT_EQ(rig.status("test-container", "1.4.3"), "DOWNLOADING");
    EXPECT_TRUE(rig.service.waitForLog("Starting download of container test-container (1.4.3)"));
    EXPECT_EQ(containerStatus("test-container-v1-4-3"), 404);

    rig.packageServer().release();
    ASSERT_TRUE(rig.waitForStatus("test-container", "1.4.3", "INSTALLED")) << rig.service.log();
    // The local file name is the last part of the URL path; the query "?sig=abc" is dropped.
    EXPECT_TRUE(rig.service.waitForLog("Container box.zip downloaded"));
    EXPECT_TRUE(answers("test-container-v1-4-3"));

    const fs::path folder = rig.versionFolder("test-container", "1.4.3");
    EXPECT_TRUE(fs::is_regular_file(folder / "container.so"));
    // The package and the unpack folder beside the version folder go once the container is loaded.
    EXPECT_TRUE(orv::test::waitUntil([&] {
        // A count of one means that only the version folder itself is left in the container's
        // folder.
        return !fs::exists(folder / "box.zip") &&
               std::distance(fs::directory_iterator(folder.parent_path()), fs::directory_iterator()) == 1;
    }));
    EXPECT_FALSE(fs::exists(folder / "manifest.json"));
    const std::string config = orv::test::readFile(folder / "config.json");
    // The context joins application and namespace with a dash; the rig's deploy token supplies
    // both.
    EXPECT_NE(config.find("\"12-acme\""), std::string::npos) << config;
    EXPECT_NE(config.find("https://app.example"), std::string::npos) << config;

    rig.restart();
    // Asked once, without waiting: the container is loaded again from the stored folder when the
    // service starts, with no new request to deploy it.
    EXPECT_EQ(containerStatus("test-container-v1-4-3"), 200) << rig.service.log();
}

struct Fault {
    // Also used as the container name, as the first part of the URL path and for the folder below
    // plugins, so it must be unique and valid as a container name.
    const char* name;
    // The package bytes served and the hash the request names; empty bytes: nothing served (404).
    std::function<std::pair<std::string, std::string>(const AdminRig&)> package;
    // Last part of the URL, and so also the name the download would have in the version folder.
    const char* file;
    const char* status;
    const char* logLine;
};

// For packages whose fault lies deeper: the hash matches the bytes, so the service gets past the
// package check and reaches the fault itself.
std::pair<std::string, std::string> hashed(const std::string& bytes)
{
    return {bytes, AdminRig::sha256(bytes)};
}

// Runs each faulty package through the same round: deploy, wait for the status and log line,
// compare the files on disk, then deploy again. The service is not restarted in between, so
// whatever one fault leaves behind is still there for the following ones.
TEST_F(ContainerDeploymentTest, EachFaultyPackageEndsInItsStatusLoadsNothingWritesNothingOutsideAndIsRetried)
{
    const std::string library = AdminRig::library("orv-test-container");
    // A manifest that passes, for the row whose only fault is an extra archive entry.
    const std::string good_manifest = R"({"container":"container.so","hash":")" + AdminRig::sha256(library) + R"("})";
    const std::vector<Fault> faults{
        {"package-hash", [&](const AdminRig& r) { return std::make_pair(r.containerPackage(), std::string(64, 'A')); },
         "p.zip", "ERROR", "The zip file has an incorrect hash"},
        {"no-manifest",
         [&](const AdminRig& r) {
             return hashed(r.zip({{"container.so", library}}));
         },
         "p.zip", "ERROR", "Container manifest file not found"},
        {"library-hash",
         [&](const AdminRig& r) {
             return hashed(
                 r.zip({{"manifest.json", R"({"container":"container.so","hash":")" + std::string(64, 'B') + R"("})"},
                        {"container.so", library}}));
         },
         "p.zip", "ERROR", "Invalid container hash specified in the manifest"},
        {"climbing-library",
         [&](const AdminRig& r) {
             // The hash is right for the library, so the refusal comes from the path that climbs
             // out of the folder. The log line is the same as for a wrong hash.
             return hashed(
                 r.zip({{"manifest.json", R"({"container":"../x.so","hash":")" + AdminRig::sha256(library) + R"("})"},
                        {"container.so", library}}));
         },
         "p.zip", "ERROR", "Invalid container hash specified in the manifest"},
        {"entry-leading-out",
         [&](const AdminRig& r) {
             // Manifest and library are both good here; only the third entry, which leads two
             // folders up, is at fault.
             return hashed(
                 r.zip({{"manifest.json", good_manifest}, {"container.so", library}, {"../../escaped.txt", "x"}}));
         },
         "p.zip", "ERROR", "Refusing to extract ../../escaped.txt"},
        {"garbage", [&](const AdminRig&) { return hashed("this is no zip archive"); }, "p.zip", "ERROR",
         "Failed to open the zip file"},
        {"not-found", [&](const AdminRig&) { return std::make_pair(std::string(), std::string(64, 'C')); }, "p.zip",
         "DOWNLOAD_ERROR", "Failed to download container p.zip"},
        {"no-exports", [&](const AdminRig& r) { return hashed(r.containerPackage("orv-test-container-norequest")); },
         "p.zip", "ERROR", "Failed to load container"},
    };
    rig.start();
    // Taken after the start, so files the service writes on its own do not count as traces of a
    // package.
    const auto before = rig.dataFiles();
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.name);
        const std::string path = std::string("/") + fault.name + "/" + fault.file;
        const auto [bytes, hash] = fault.package(rig);
        // Without bytes nothing is served at the path, the download itself fails, and the hash in
        // the request is never compared.
        if (!bytes.empty()) {
            rig.serveFile(path, bytes);
        }
        const std::string body = AdminRig::containersBody(fault.name, "1.0.0", hash, rig.url(path));
        ASSERT_EQ(rig.deploy(body).status, 200);
        ASSERT_TRUE(rig.waitForStatus(fault.name, "1.0.0", fault.status)) << rig.status(fault.name, "1.0.0");
        EXPECT_TRUE(rig.service.waitForLog(fault.logLine)) << rig.service.log();

        // Nothing loaded, nothing left but what a failed load keeps, nothing outside the version folder.
        EXPECT_EQ(containerStatus("test-container-norequest-v1-0-0"), 404);
        EXPECT_EQ(containerStatus("test-container-v1-4-3"), 404);
        for (const auto& file : rig.dataFiles()) {
            // `rfind` with position 0 tests for a prefix: plugins/garbage/1.0.0/a would pass,
            // plugins/garbage/a would not. All faults are tried, not just the current one, because
            // folders of earlier rounds still exist.
            const bool inAFaultsFolder = std::any_of(faults.begin(), faults.end(), [&file](const Fault& each) {
                return file.rfind(std::string("plugins/") + each.name + "/1.0.0/", 0) == 0;
            });
            const bool earlier = std::find(before.begin(), before.end(), file) != before.end();
            EXPECT_TRUE(inAFaultsFolder || earlier || file == "orv.json") << file;
            // Checked apart from the folder rule above, so that the entry is not accepted even
            // when it lands inside a version folder.
            EXPECT_EQ(file.find("escaped"), std::string::npos) << file;
            EXPECT_EQ(file.find("x.so"), std::string::npos) << file;
        }
        const fs::path folder = rig.versionFolder(fault.name, "1.0.0");
        EXPECT_FALSE(fs::exists(folder / fault.file));
        EXPECT_FALSE(fs::exists(folder / "manifest.json"));
        // This package passes the manifest and hash checks and fails only on loading, when its
        // library is already in place.
        if (std::string(fault.name) != "no-exports") {
            EXPECT_FALSE(fs::exists(folder / "container.so"));
        }
        EXPECT_EQ(std::distance(fs::directory_iterator(folder.parent_path()), fs::directory_iterator()), 1);

        // A retry downloads again.
        ASSERT_EQ(rig.deploy(body).status, 200);
        // The first round ended in the same status, so the status alone cannot show that anything
        // happened. The second request at the server does: one download from the first round, one
        // from the retry.
        EXPECT_TRUE(orv::test::waitUntil([&] { return rig.downloads(path) == 2; })) << rig.service.log();
        EXPECT_TRUE(rig.waitForStatus(fault.name, "1.0.0", fault.status));
    }
}

TEST_F(ContainerDeploymentTest, ABadNameVersionOrUrlIsRefusedWith801BeforeAnythingIsRecorded)
{
    const std::string package = rig.containerPackage();
    rig.serveFile("/p.zip", package);
    const std::string hash = AdminRig::sha256(package);
    const std::string url = rig.url("/p.zip");
    // Name, version, hash and URL are good except for the one part each row names, so the refusal
    // can only come from that part. Among the URLs are one with another scheme, one with no
    // scheme, and two whose last part gives no usable file name.
    const std::vector<std::pair<std::string, std::string>> bodies{
        {"name ../x", AdminRig::containersBody("../x", "1.0.0", hash, url)},
        {"name a/b", AdminRig::containersBody("a/b", "1.0.0", hash, url)},
        {"name .hidden", AdminRig::containersBody(".hidden", "1.0.0", hash, url)},
        {"name too long", AdminRig::containersBody(std::string(65, 'a'), "1.0.0", hash, url)},
        {"version ..", AdminRig::containersBody("box", "..", hash, url)},
        {"version 1/2", AdminRig::containersBody("box", "1/2", hash, url)},
        {"ftp URL", AdminRig::containersBody("box", "1.0.0", hash, "ftp://127.0.0.1/p.zip")},
        {"no URL", AdminRig::containersBody("box", "1.0.0", hash, "p.zip")},
        {"no file name", AdminRig::containersBody("box", "1.0.0", hash, rig.url("/dir/"))},
        {"dot-dot file name", AdminRig::containersBody("box", "1.0.0", hash, rig.url("/dir/.."))},
    };
    rig.start();
    for (const auto& [what, body] : bodies) {
        const auto reply = rig.deploy(body);
        EXPECT_EQ(reply.status, 412) << what;
        EXPECT_EQ(reply.json().at("code").as_integer(), 801) << what << reply.body;
    }
    // Not even the parent folder is created, no request reaches the package server, and the status
    // stays empty: the checks run before the service touches disk, network or record.
    EXPECT_FALSE(fs::exists(rig.service.dataFolder() / "plugins"));
    EXPECT_TRUE(rig.packageServer().requests().empty());
    EXPECT_EQ(rig.status("box", "1.0.0"), "");
}

TEST_F(ContainerDeploymentTest, RepeatedNewAndClashingRequests)
{
    rig.start();
    const std::string package = rig.containerPackage();
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(package.size()) + "\r\n\r\n";
    // Held after the header and before the first byte of the body, so the download stays open
    // until the test releases it.
    rig.serve("/p.zip", {ScriptedHttpServer::send(head), ScriptedHttpServer::hold(), ScriptedHttpServer::send(package),
                         ScriptedHttpServer::close()});
    const std::string body = AdminRig::containersBody("test-container", "1.4.3", AdminRig::sha256(package),
                                                      rig.url("/p.zip"), {"https://app.example"});

    // While it downloads, the same request starts nothing.
    ASSERT_EQ(rig.deploy(body).status, 200);
    // Without this wait the second request could arrive before the download has begun, and the
    // test would not reach the case it is meant for.
    ASSERT_TRUE(orv::test::waitUntil([&] { return rig.packageServer().heldConnections() == 1; }));
    ASSERT_EQ(rig.deploy(body).status, 200);
    EXPECT_TRUE(rig.service.waitForLog("Container test-container (1.4.3) is still downloading"));
    rig.packageServer().release();
    ASSERT_TRUE(rig.waitForStatus("test-container", "1.4.3", "INSTALLED")) << rig.service.log();
    // Both requests together led to one download.
    EXPECT_EQ(rig.downloads("/p.zip"), 1u);

    // Installed: nothing is fetched again.
    ASSERT_EQ(rig.deploy(body).status, 200);
    EXPECT_TRUE(rig.service.waitForLog("Container test-container (1.4.3) is already installed"));
    EXPECT_EQ(rig.downloads("/p.zip"), 1u);

    // A new version is served beside the old one, which loses the caller's entry only.
    const fs::path oldConfig = rig.versionFolder("test-container", "1.4.3") / "config.json";
    // Makes sure the entry is there to begin with; otherwise its absence further down would prove
    // nothing.
    ASSERT_NE(orv::test::readFile(oldConfig).find("\"12-acme\""), std::string::npos);
    // The library differs as well as the version, so the new container gets an address of its own,
    // test-container-v2, and can run beside the old one.
    install("test-container", "2.0.0", "/v2.zip", "orv-test-container-v2");
    EXPECT_TRUE(answers("test-container-v2"));
    EXPECT_EQ(containerStatus("test-container-v1-4-3"), 200);
    // The caller's context has left the old version, though that version is still loaded and
    // answering.
    EXPECT_EQ(orv::test::readFile(oldConfig).find("\"12-acme\""), std::string::npos) << orv::test::readFile(oldConfig);

    // The same library again under other folder names: its address is served already, so the
    // second copy is refused and the loaded one keeps answering.
    const std::string again = rig.containerPackage();
    rig.serveFile("/again.zip", again);
    ASSERT_EQ(
        rig.deploy(AdminRig::containersBody("test-container", "1.4.4", AdminRig::sha256(again), rig.url("/again.zip")))
            .status,
        200);
    // The request says 1.4.4, but the library inside still reports 1.4.3, and the address comes
    // from the library. So the clash shows only on loading, after the download and the checks have
    // passed.
    EXPECT_TRUE(rig.waitForStatus("test-container", "1.4.4", "ERROR")) << rig.service.log();
    EXPECT_TRUE(rig.service.waitForLog("A container is served at containers/test-container-v1-4-3 already"));
    EXPECT_EQ(containerStatus("test-container-v1-4-3"), 200);
}

TEST_F(ContainerDeploymentTest, ALoadedVersionDeployedAgainKeepsAnsweringAndEndsInError)
{
    // Loaded at the start although its record says ERROR, so a request downloads it again.
    rig.storeContainer("orv-test-container", "test-container", "1.4.3", orv::vek::plugin::ERROR);
    // The container has to be stored before this call, because stored containers are loaded at the
    // start.
    rig.start();
    ASSERT_EQ(containerStatus("test-container-v1-4-3"), 200) << rig.service.log();

    // Other bytes of the same identity replace the loaded file by a rename, never by writing into it.
    const std::string package = rig.containerPackage("orv-test-container-twin");
    rig.serveFile("/twin.zip", package);
    ASSERT_EQ(
        rig.deploy(AdminRig::containersBody("test-container", "1.4.3", AdminRig::sha256(package), rig.url("/twin.zip")))
            .status,
        200);
    ASSERT_TRUE(orv::test::waitUntil([&] { return rig.downloads("/twin.zip") == 1; }));
    EXPECT_TRUE(rig.service.waitForLog("A container is served at containers/test-container-v1-4-3 already"));
    EXPECT_TRUE(rig.waitForStatus("test-container", "1.4.3", "ERROR"));
    // Called repeatedly, so that the code of the loaded library runs after its file was replaced.
    // Writing into a file that a process has mapped can change the code under it and crash it,
    // which `running()` below would show.
    for (int call = 0; call < 20; ++call) {
        const auto reply = rig.call("GET", "/v2/containers/test-container-v1-4-3/");
        ASSERT_EQ(reply.status, 200);
    }
    EXPECT_TRUE(rig.service.running());
    // The file on disk is the twin's, while the library loaded at the start goes on answering.
    EXPECT_EQ(orv::test::readFile(rig.versionFolder("test-container", "1.4.3") / "container.so"),
              AdminRig::library("orv-test-container-twin"));
}

}  // namespace
