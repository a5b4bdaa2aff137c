#include "vek/server/VekServer.hpp"

#include "framework/BasicException.hpp"
#include "readerapi/core/CardReaderFactory.hpp"
#include "support/HttpsRig.hpp"
#include "support/ListenerTls.hpp"
#include "support/LogRecorder.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TempFolder.hpp"
#include "support/WaitUntil.hpp"

#include <gtest/gtest.h>

#include <boost/filesystem/path.hpp>

#include <atomic>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

namespace {

namespace logging = framework::logging;
using orv::vek::config::run_mode_t;
using orv::vek::config::VekConfig;
using orv::vek::server::VekServer;

// Servers on a free port whose listeners present the rig's certificate.
class VekServerTest : public ::testing::Test {
protected:
    void SetUp() override { orv::test::serve_rig_certificate(rig_); }

    VekConfig config(run_mode_t mode = run_mode_t::server) const
    {
        VekConfig result("https://localhost", rig_.port(), 60, "", data_.path().string(), (data_ / "cards.txt").string());
        result.run_mode = mode;
        return result;
    }

    int countOf(const std::string& text) const
    {
        int count = 0;
        for (const auto& entry : log_.entries()) {
            count += entry.text.find(text) != std::string::npos ? 1 : 0;
        }
        return count;
    }

    orv::test::TempFolder data_;
    orv::test::LogRecorder log_;
    orv::test::HttpsRig rig_;
};

TEST_F(VekServerTest, RunModeWords)
{
    EXPECT_EQ(orv::vek::server::run_mode_to_string(run_mode_t::server), "server");
    EXPECT_EQ(orv::vek::server::run_mode_to_string(run_mode_t::client), "client");
    EXPECT_EQ(orv::vek::server::run_mode_to_string(run_mode_t::service), "service");
    EXPECT_THROW(orv::vek::server::run_mode_to_string(static_cast<run_mode_t>(7)), framework::InvalidArgumentException);
}

TEST_F(VekServerTest, AStopBeforeStartIsNotLostAndTheStartLogsItsLines)
{
    VekServer server(config());
    server.stop();
    server.stop();  // a second stop changes nothing and raises nothing
    bool called = false;
    EXPECT_TRUE(server.start([&] { called = true; }));
    EXPECT_TRUE(called);
    EXPECT_TRUE(log_.contains(logging::info, "Starting in server mode on https://localhost:" + std::to_string(rig_.port()) +
                                                 " with a response timeout of 60 seconds."));
    EXPECT_TRUE(log_.contains(logging::info, "mode with consent disabled"));
    EXPECT_TRUE(log_.contains(logging::info, "Current version: 2.0.9"));
    EXPECT_TRUE(log_.contains(logging::info, "Current log level: info"));
    EXPECT_TRUE(log_.contains(logging::info, "Current log expose level: protected"));
}

TEST_F(VekServerTest, TheStartLineNamesCitrixModeAndConsentFromTheSettings)
{
    orv::test::writeFile(data_ / "orv_config.json",
                         R"({"citrix":{"enabled":true},"consent":{"enabled":true,"containers":[]},"log_level":"DEBUG"})");
    VekServer server(config());
    server.stop();
    EXPECT_TRUE(server.start({}));
    EXPECT_TRUE(log_.contains(logging::info, "VEK is running in citrix mode with consent enabled"));
    EXPECT_TRUE(log_.contains(logging::info, "Current log level: debug"));
}

// Stored containers whose library is missing or changed are dropped at start; intact ones keep
// their place.
TEST_F(VekServerTest, StartDropsStoredContainersWhoseLibraryIsMissingOrChanged)
{
    using orv::vek::plugin::PluginFileInfo;
    const auto library = [&](const std::string& name, const std::string& content) {
        const auto path = data_ / "plugins" / name / "1.0.0" / "lib.so";
        std::filesystem::create_directories(path.parent_path());
        orv::test::writeFile(path, content);
        return boost::filesystem::path(path.string());
    };
    // SHA-256 of "abc" and of "def".
    const std::string abc = "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";
    const std::string def = "cb8379ac2098aa165029e3938a51da0bcecfc008fd6795f401178647f96c5b34";
    const std::vector<PluginFileInfo> stored{
        {library("first", "abc"), abc, orv::vek::plugin::INSTALLED},
        {boost::filesystem::path((data_ / "plugins" / "gone" / "1.0.0" / "lib.so").string()), abc,
         orv::vek::plugin::INSTALLED},
        {library("changed", "abd"), abc, orv::vek::plugin::INSTALLED},
        {library("last", "def"), def, orv::vek::plugin::INIT},
    };
    orv::vek::VekRegistry(config()).storePluginFileInfos(stored);

    VekServer server(config());
    server.stop();
    EXPECT_TRUE(server.start({}));
    const std::vector<PluginFileInfo> expected{stored[0], stored[3]};
    EXPECT_EQ(server.getRegistry().getPluginFileInfos(), expected);
    EXPECT_EQ(orv::vek::VekRegistry(config()).getPluginFileInfos(), expected) << "the file is rewritten";
}

TEST_F(VekServerTest, AnEmptyContainerListIsStoredAgain)
{
    VekServer server(config());
    server.stop();
    EXPECT_TRUE(server.start({}));
    const std::string text = orv::test::readFile(data_ / "orv.json");
    EXPECT_NE(text.find(R"("containers":[])"), std::string::npos) << text;
}

// Registered by the first start of the process; a second start registers nothing again, and pcscd
// need not run.
TEST_F(VekServerTest, ThePcscProviderIsRegisteredOncePerProcess)
{
    orv::test::ScopedEnvironment noDaemon("PCSCLITE_CSOCK_NAME", (data_ / "no-pcscd.comm").string());
    for (int run = 0; run < 2; ++run) {
        VekServer server(config());
        server.stop();
        EXPECT_TRUE(server.start({})) << "run " << run;
        EXPECT_TRUE(readerapi::CardReaderFactory::hasProvider("pcsc"));
    }
    EXPECT_FALSE(log_.contains(logging::error, "already"));
}

TEST_F(VekServerTest, StartBlocksUntilStopAndServesAgainAfterwards)
{
    VekServer server(config(run_mode_t::client));
    for (int run = 1; run <= 2; ++run) {
        std::atomic<bool> ready{false};
        auto running = std::async(std::launch::async, [&] { return server.start([&] { ready = true; }); });
        ASSERT_TRUE(orv::test::waitUntil([&] { return ready.load(); }));
        // The run waits on its own signal: the stop of the run before does not end it.
        EXPECT_EQ(running.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout) << "run " << run;
        server.stop();
        ASSERT_EQ(running.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "run " << run;
        EXPECT_TRUE(running.get());
    }
    EXPECT_EQ(countOf("Starting in client mode"), 2);
}

// The plug-ins of the run mode serve while the run waits and are gone once it has ended.
TEST_F(VekServerTest, ThePluginsOfTheRunModeServeUntilStop)
{
    struct Case {
        run_mode_t mode;
        const char* plugins;
        int dialogStatus;  // of a GET on a dialog route: 405 where it is served
    };
    for (const Case& c : {Case{run_mode_t::server, "Serving with the plug-ins card-readers beid info", 404},
                          Case{run_mode_t::client, "Serving with the plug-ins card-readers beid info", 404},
                          Case{run_mode_t::service, "Serving with the plug-ins info service", 405}}) {
        VekServer server(config(c.mode));
        std::atomic<bool> ready{false};
        auto running = std::async(std::launch::async, [&] { return server.start([&] { ready = true; }); });
        ASSERT_TRUE(orv::test::waitUntil([&] { return ready.load(); }));
        EXPECT_TRUE(log_.contains(logging::info, c.plugins)) << c.plugins;
        EXPECT_EQ(rig_.client().request("GET", "/v2").status, 200);
        for (const char* route : {"input-dialog", "pin-dialog", "folder-dialog", "open-file-dialog",
                                  "save-file-dialog", "message-dialog", "unsecure-command"}) {
            EXPECT_EQ(rig_.client().request("GET", std::string("/v2/service/") + route).status, c.dialogStatus)
                << route;
        }
        server.stop();
        EXPECT_TRUE(running.get());
        EXPECT_THROW(rig_.client().request("GET", "/v2"), std::exception) << "the listeners are closed";
    }
}

TEST_F(VekServerTest, StopsRacingWithTheEndOfRunsNeitherHangNorCrash)
{
    VekServer server(config());
    std::atomic<bool> done{false};
    std::thread stopper([&] {
        while (!done) {
            server.stop();
        }
    });
    for (int run = 0; run < 50; ++run) {
        EXPECT_TRUE(server.start({}));
    }
    done = true;
    stopper.join();
}

TEST_F(VekServerTest, AnUnsupportedRunModeFailsTheStartAndKeepsAPendingStop)
{
    VekServer server(config(static_cast<run_mode_t>(7)));
    server.stop();
    bool called = false;
    EXPECT_FALSE(server.start([&] { called = true; }));
    EXPECT_FALSE(called);
    EXPECT_TRUE(log_.contains(logging::error, "Unsupported run mode"));
    EXPECT_EQ(countOf("Starting in"), 0);
}

}  // namespace
