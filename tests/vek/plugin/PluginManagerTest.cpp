// The plug-in manager end to end: containers copied into a data folder, loaded through their
// exports and called over HTTPS on loopback.
#include "vek/plugin/PluginManager.hpp"

#include "vek/plugin/PluginHostRig.hpp"
#include "vek/plugin/TestContainers.hpp"

#include "support/LogRecorder.hpp"
#include "support/WaitUntil.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace logging = framework::logging;
using orv::test::ContainerProbe;
using orv::test::LogRecorder;
using orv::test::PluginHostRig;
using orv::vek::VekRegistry;
using orv::vek::config::run_mode_t;
using orv::vek::plugin::PluginDescription;
using orv::vek::plugin::PluginFileInfo;
using orv::vek::plugin::PluginManager;

// Joins id, name and version, as in "test-container TestContainer 1.4.3", and keeps the order, so
// comparing the result also checks the order in which the manager holds its plug-ins.
std::vector<std::string> ids(const std::vector<PluginDescription>& plugins)
{
    std::vector<std::string> result;
    for (const auto& plugin : plugins) {
        result.push_back(plugin.id + " " + plugin.name + " " + plugin.version);
    }
    return result;
}

class PluginManagerTest : public ::testing::Test {
protected:
    // Builds the manager inside rig.open(), once the rig's registry for the chosen port exists.
    // Containers that should be loaded at start have to be stored before this call; those
    // installed later reach the manager only through loadDownloadedPlugin().
    PluginManager& start(run_mode_t mode = run_mode_t::server, std::vector<std::string> consent = {})
    {
        manager.emplace(rig.open([](const VekRegistry& registry) { return PluginManager(registry); }, mode, consent));
        return *manager;
    }

    static std::string container(const std::string& address) { return "/v2/containers/" + address; }

    // Declared before the manager and therefore destroyed after it, so the registry and the data
    // folder outlive the manager that was built on them.
    PluginHostRig rig;
    std::optional<PluginManager> manager;
};

TEST_F(PluginManagerTest, LoadsEveryStoredContainerThatPassesAndSkipsTheOthers)
{
    PluginFileInfo wrongHash = rig.install("orv-test-container-nolog", "broken", "1.0.0");
    // The file itself is intact; only the recorded hash is wrong, though it has the right length
    // of 64 digits.
    wrongHash.hash = std::string(64, '0');
    PluginFileInfo missing = rig.install("orv-test-container-nolog", "missing", "1.0.0");
    // The record stays while its file is gone, as if somebody had deleted the file by hand.
    fs::remove(missing.path.string());
    const PluginFileInfo refused = rig.install("orv-test-container-refuse", "test-container-refuse", "1.0.0");
    const PluginFileInfo noRequest = rig.install("orv-test-container-norequest", "test-container-norequest", "1.0.0");
    // No id, so no address.
    const PluginFileInfo badId = rig.install("orv-test-container-badid", "test-container-badid", "1.0.0");
    // Ten records in a deliberate order, with failing ones before and between good ones, so a
    // failure that ended the loop would lose later containers. The first good one has status INIT
    // and a lower-case hash, and neither keeps it from loading.
    rig.store({badId, rig.install("orv-test-container", "test-container", "1.4.3", orv::vek::plugin::INIT, true), wrongHash,
               missing, refused, noRequest, rig.install("orv-test-container-v2", "test-container", "2.0.0"),
               rig.install("orv-test-container-nolog", "test-container-nolog", "1.0.0"),
               rig.install("orv-test-container-frontend", "front", "1.4.3"),
               rig.install("orv-test-container-garbage", "test-container-garbage", "1.0.0")});

    const LogRecorder recorder;
    start();
    // The built-in card reader plug-in comes first, then the containers in stored order. The
    // second test-container shows version "2" although its folder is 2.0.0, because the version
    // comes from the library. The container installed as "front" is not in the list.
    EXPECT_EQ(ids(manager->getPlugins()),
              (std::vector<std::string>{"card-readers Reader 2.0.9", "test-container TestContainer 1.4.3",
                                        "test-container TestContainer 2", "test-container-nolog TestContainerNoLog 1.0.0",
                                        "test-container-garbage TestContainerGarbage 1.0.0"}));
    // A missing file is reported in the same words as a changed one, since neither yields the
    // recorded hash.
    for (const auto* record : {&wrongHash, &missing}) {
        EXPECT_TRUE(recorder.contains(logging::warning,
                                      "Container \"" + record->path.string() + "\" has an incorrect file hash"));
    }
    // These three pass the hash check and fail later: one refuses an instance, one lacks a
    // required export and one gives no id.
    for (const auto* record : {&refused, &noRequest, &badId}) {
        EXPECT_TRUE(recorder.contains(logging::warning, "Failed to load container \"" + record->path.string() + "\""));
    }
    EXPECT_TRUE(recorder.contains(logging::info, "Loaded container test-container [orv-test-container.so] version 1.4.3"));
    // Nothing stored was changed by loading.
    EXPECT_EQ(VekRegistry(rig.config(rig.https.port())).getPluginFileInfos().size(), 10U);

    // Each version under its own address; a version without dots as it is.
    EXPECT_EQ(rig.get(container("test-container-v1-4-3/")).json().at("data").at("relative-uri").as_string(), "/");
    // An address is the id, "-v" and the version with its dots turned into hyphens: 1.4.3 gives
    // test-container-v1-4-3, while 2 gives test-container-v2.
    EXPECT_EQ(rig.get(container("test-container-v2/")).status, 200);
    EXPECT_EQ(rig.get(container("test-container-refuse-v1-0-0/")).status, 404);
}

TEST_F(PluginManagerTest, ForwardsEachMethodToTheContainerAndReturnsItsAnswer)
{
    rig.store({rig.install("orv-test-container", "test-container", "1.4.3")});
    start();

    // The container sees only what follows its own address, so this request reaches it as
    // "/download?name=a.txt" with the query kept.
    const auto got = rig.get(container("test-container-v1-4-3/download?name=a.txt"));
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.header("X-Test-Container"), "test-container");
    const auto data = got.json().at("data");
    EXPECT_EQ(data.at("method").as_string(), "GET");
    EXPECT_EQ(data.at("relative-uri").as_string(), "/download?name=a.txt");
    EXPECT_EQ(data.at("origin").as_string(), "https://app.example.com");
    // The container's configuration names its folders: consent and configuration file.
    EXPECT_EQ(data.at("container_name").as_string(), "test-container");
    // The configuration file is expected beside the library, in the folder of that id and version.
    EXPECT_EQ(data.at("container_config_path").as_string(),
              (rig.data / "plugins" / "test-container" / "1.4.3" / "config.json").string());

    const auto posted = rig.https.client().request("POST", container("test-container-v1-4-3/files"),
                                                   PluginHostRig::pageHeaders(), R"({"entity":"Café \"x\""})");
    EXPECT_EQ(posted.status, 200);
    EXPECT_EQ(posted.json().at("data").at("body").at("entity").as_string(), "Café \"x\"");

    // Sent without the authentication token, as a browser does for a preflight.
    const auto preflight = rig.https.client().request(
        "OPTIONS", container("test-container-v1-4-3/files"),
        {{"Origin", "https://app.example.com"}, {"Access-Control-Request-Method", "POST"}});
    EXPECT_EQ(preflight.status, 204);
    EXPECT_EQ(preflight.header("Access-Control-Allow-Methods"), "GET, POST, OPTIONS");
}

TEST_F(PluginManagerTest, FaultyAnswersBecomeErrorAnswersAndEveryBufferGoesBack)
{
    rig.store({rig.install("orv-test-container", "test-container", "1.4.3"),
               rig.install("orv-test-container-garbage", "test-container-garbage", "1.0.0")});
    start();
    // The probe opens the installed copy, not the file it was copied from. They are two files, so
    // the loader would treat them as two libraries with separate counters.
    const ContainerProbe probe((rig.data / "plugins" / "test-container" / "1.4.3" / "orv-test-container.so").string());

    // An answer that is no usable JSON, or has no status, gives code 800. A failure reported by
    // the container, or success without an answer, gives 900. The caller gets status 412 either
    // way.
    const struct {
        std::string path;
        int code;
    } cases[] = {
        {container("test-container-garbage-v1-0-0/"), 800},
        {container("test-container-v1-4-3/garbage"), 800},
        {container("test-container-v1-4-3/no-status"), 800},
        {container("test-container-v1-4-3/fail"), 900},
        {container("test-container-v1-4-3/no-answer"), 900},
    };
    for (const auto& c : cases) {
        const auto reply = rig.get(c.path);
        EXPECT_EQ(reply.status, 412) << c.path;
        EXPECT_EQ(reply.json().at("code").as_integer(), c.code) << c.path;
        EXPECT_FALSE(reply.json().at("success").as_bool()) << c.path;
    }
    // The probe watches the test-container library only, which took four of the five requests.
    EXPECT_EQ(probe.outstandingAnswers(), 0);
    // The host is still serving.
    EXPECT_EQ(rig.get(container("test-container-v1-4-3/")).status, 200);
}

TEST_F(PluginManagerTest, ContainersAskConsentForTheirFolderNameButAnswerPreflightsThemselves)
{
    rig.store({rig.install("orv-test-container", "test-container", "1.4.3")});
    // Consent is configured for "test-container", the name of the container's folder, not for the
    // versioned address test-container-v1-4-3.
    start(run_mode_t::server, {"test-container"});

    EXPECT_EQ(rig.get(container("test-container-v1-4-3/")).status, 401);
    // Sent before consent is granted, so the 204 shows that a preflight is answered without it.
    // Otherwise a browser could not get as far as the real request.
    const auto preflight = rig.https.client().request("OPTIONS", container("test-container-v1-4-3/"),
                                                      PluginHostRig::pageHeaders());
    EXPECT_EQ(preflight.status, 204);

    // Grants consent to the page whose headers rig.get() sends, so the request refused with 401
    // above now passes.
    rig.grantConsent("test-container");
    EXPECT_EQ(rig.get(container("test-container-v1-4-3/")).status, 200);
}

TEST_F(PluginManagerTest, TheNormalModeAgentHoldsNothing)
{
    rig.store({rig.install("orv-test-container", "test-container", "1.4.3")});
    start(run_mode_t::service);
    // Even the built-in card reader plug-in is absent in this mode.
    EXPECT_TRUE(manager->getPlugins().empty());
    const ContainerProbe probe((rig.data / "plugins" / "test-container" / "1.4.3" / "orv-test-container.so").string());
    // Shows that the stored container was not merely left out of the list: the library counts no
    // attempt to create an instance.
    EXPECT_EQ(probe.createCalls(), 0);
}

TEST_F(PluginManagerTest, LoadsADownloadedContainerOnceAndRecordsIt)
{
    start();
    // Installed after the start and not stored, so the manager can learn of it only from the call
    // below.
    const PluginFileInfo downloaded = rig.install("orv-test-container", "test-container", "1.4.3");
    EXPECT_TRUE(manager->loadDownloadedPlugin(downloaded));
    EXPECT_EQ(ids(manager->getPlugins()).back(), "test-container TestContainer 1.4.3");
    EXPECT_EQ(rig.get(container("test-container-v1-4-3/")).status, 200);
    // Read through a fresh registry, so the record must have reached the settings on disk and not
    // just the manager's memory.
    EXPECT_EQ(VekRegistry(rig.config(rig.https.port())).getPluginFileInfos(), std::vector<PluginFileInfo>{downloaded});

    // The library holds one instance: a second load of the same file fails.
    EXPECT_FALSE(manager->loadDownloadedPlugin(downloaded));
    // Still the card reader plug-in and one container; the failed second load neither added an
    // entry nor removed the first.
    EXPECT_EQ(manager->getPlugins().size(), 2U);

    PluginFileInfo tampered = rig.install("orv-test-container-nolog", "test-container-nolog", "1.0.0",
                                          orv::vek::plugin::DOWNLOAD_ERROR);
    // Right length and valid digits, so only the comparison with the file's real hash can refuse
    // it.
    tampered.hash = std::string(64, 'A');
    EXPECT_FALSE(manager->loadDownloadedPlugin(tampered));
    // A container that fails to load is recorded as well, with the status and hash it was handed
    // in with.
    EXPECT_EQ(VekRegistry(rig.config(rig.https.port())).getPluginFileInfos(),
              (std::vector<PluginFileInfo>{downloaded, tampered}));
}

TEST_F(PluginManagerTest, RecordsAContainerFileByIdAndVersion)
{
    start();
    const fs::path settings = rig.data / "orv.json";
    // Gives the inode number of the settings file, or 0 when there is none. A file replaced by a
    // newly written one gets another inode, which reveals a rewrite even when the content is
    // equal.
    const auto inode = [&settings] {
        struct stat status {};
        return ::stat(settings.c_str(), &status) == 0 ? status.st_ino : 0;
    };

    PluginFileInfo record = rig.install("orv-test-container", "test-container", "1.4.3", orv::vek::plugin::DOWNLOADING);
    EXPECT_EQ(manager->updatePluginFileInfo(record), std::vector<PluginFileInfo>{record});
    const auto written = inode();
    // Without this, a settings file that was never written would give 0 both times and the
    // comparison below would pass.
    ASSERT_NE(written, 0U);
    // The same record again: the settings file is not rewritten.
    EXPECT_EQ(manager->updatePluginFileInfo(record), std::vector<PluginFileInfo>{record});
    EXPECT_EQ(inode(), written);

    record.status = orv::vek::plugin::INSTALLED;
    const PluginFileInfo other = rig.install("orv-test-container-v2", "test-container", "2.0.0");
    manager->updatePluginFileInfo(other);
    // Both records are of test-container, and the version tells them apart. The one for 1.4.3 is
    // updated in place with its new status, so it stays ahead of 2.0.0.
    EXPECT_EQ(manager->updatePluginFileInfo(record), (std::vector<PluginFileInfo>{record, other}));
    EXPECT_EQ(VekRegistry(rig.config(rig.https.port())).getPluginFileInfos(),
              (std::vector<PluginFileInfo>{record, other}));
}

TEST_F(PluginManagerTest, ReloadsTheCardReadersPluginAtTheEndAndChecksKnownCardLists)
{
    rig.store({rig.install("orv-test-container", "test-container", "1.4.3")});
    start();
    manager->reloadReaderPlugin();
    // The card reader plug-in stood first after the start; reloading takes the old one out and
    // appends the new one.
    EXPECT_EQ(ids(manager->getPlugins()),
              (std::vector<std::string>{"test-container TestContainer 1.4.3", "card-readers Reader 2.0.9"}));
    // The new plug-in serves the same addresses.
    EXPECT_EQ(rig.get("/v2/card-readers/0000000000000000").status, 404);

    const fs::path list = rig.data / "new_list.txt";
    // The file does not exist yet, and that counts as an invalid list, not as an error to raise.
    EXPECT_FALSE(manager->isValidAtrList(list.string()));
    // One entry: a line with the card's ATR pattern, then an indented line with the card's name.
    orv::test::writeFile(list, "3B 98 .*\n\tBelgium eID\n");
    EXPECT_TRUE(manager->isValidAtrList(list.string()));
}

TEST_F(PluginManagerTest, AContainerStuckInItsIdentityHoldsUpOnlyItsOwnCaller)
{
    rig.store({rig.install("orv-test-container", "test-container", "1.4.3")});
    start();
    const PluginFileInfo second = rig.install("orv-test-container-v2", "test-container", "2.0.0");
    const fs::path list = rig.data / "new_list.txt";
    orv::test::writeFile(list, "3B 98 .*\n\tBelgium eID\n");
    const ContainerProbe probe((rig.data / "plugins" / "test-container" / "1.4.3" / "orv-test-container.so").string());

    std::future<std::vector<PluginDescription>> stuck;
    std::future<void> others;
    // Declared after the futures, so the library lets go before they are waited for.
    struct Release {
        const ContainerProbe& probe;
        // Runs on an early return from the ASSERT below too. A future from std::async waits for
        // its task when destroyed, so without the release a failed test would hang.
        ~Release() { probe.releaseIdentity(); }
    } release{probe};
    // Set only after start(), because loading needs the container's id for its address and would
    // be held up as well.
    probe.holdIdentity();

    stuck = std::async(std::launch::async, [this] { return manager->getPlugins(); });
    // Waits until getPlugins() is really inside the library. Otherwise the other calls might
    // finish before anything was stuck, and the test would pass without showing anything.
    ASSERT_TRUE(orv::test::waitUntil([&] { return probe.heldCalls() == 1; }));
    // Run on a thread of their own, so a call that blocks shows up as a timeout below and does not
    // freeze the test.
    others = std::async(std::launch::async, [&] {
        EXPECT_TRUE(manager->isValidAtrList(list.string()));
        // The stored 1.4.3 record and the new one for 2.0.0 make two.
        EXPECT_EQ(manager->updatePluginFileInfo(second).size(), 2U);
        EXPECT_TRUE(manager->loadDownloadedPlugin(second));
        manager->reloadReaderPlugin();
    });
    EXPECT_EQ(others.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "another caller waits for the stuck container";
    // Still the single call from getPlugins(): none of the other operations asked the held
    // container for its identity.
    EXPECT_EQ(probe.heldCalls(), 1);
    EXPECT_EQ(rig.get(container("test-container-v1-4-3/")).status, 200);

    probe.releaseIdentity();
    // The list as it stood when it was asked for.
    EXPECT_EQ(ids(stuck.get()),
              (std::vector<std::string>{"card-readers Reader 2.0.9", "test-container TestContainer 1.4.3"}));
    // Waits for the task to end and rethrows an exception that left it, which would otherwise go
    // unnoticed.
    others.get();
    // The second container was appended first and the card reader plug-in reloaded after it, so
    // the latter is last.
    EXPECT_EQ(ids(manager->getPlugins()),
              (std::vector<std::string>{"test-container TestContainer 1.4.3", "test-container TestContainer 2",
                                        "card-readers Reader 2.0.9"}));
}

}  // namespace

namespace {

// What is hashed is what is loaded: the library is opened once, never through a link, and a
// second library claiming an address already served is refused.
TEST_F(PluginManagerTest, LoadsNoLibraryThroughALinkAndServesEachAddressOnce)
{
    const PluginFileInfo real = rig.install("orv-test-container", "test-container", "1.4.3");
    PluginFileInfo linked = rig.install("orv-test-container-nolog", "linked", "1.0.0");
    fs::remove(linked.path.string());
    // The link leads to a library with the very content that was hashed for the record, so only
    // the refusal to follow links can explain why it is not loaded.
    fs::create_symlink(orv::test::test_container("orv-test-container-nolog"), linked.path.string());
    // Another folder and another file, but the same id and version from the library, so it claims
    // the address test-container-v1-4-3 too. Being stored after the real one, it is the one
    // refused.
    const PluginFileInfo twin = rig.install("orv-test-container", "twin", "1.0.0");
    rig.store({real, linked, twin});

    const LogRecorder recorder;
    start();
    EXPECT_EQ(ids(manager->getPlugins()),
              (std::vector<std::string>{"card-readers Reader 2.0.9", "test-container TestContainer 1.4.3"}));
    // A link is reported like a file with the wrong hash.
    EXPECT_TRUE(
        recorder.contains(logging::warning, "Container \"" + linked.path.string() + "\" has an incorrect file hash"));
    EXPECT_TRUE(
        recorder.contains(logging::warning, "A container is served at containers/test-container-v1-4-3 already"));
    EXPECT_EQ(rig.get(container("test-container-v1-4-3/")).status, 200);

    // A downloaded twin is refused the same way, and the loaded one keeps answering.
    EXPECT_FALSE(manager->loadDownloadedPlugin(rig.install("orv-test-container", "twin2", "1.0.0")));
    // Refusing the twin must not take down the listener that already serves this address.
    EXPECT_EQ(rig.get(container("test-container-v1-4-3/")).status, 200);
}

}  // namespace
