// The info plug-in over HTTPS on loopback, with the manager it reports on.
#include "vek/plugin/info/InfoPlugin.hpp"

#include "framework/sysinfo/SystemInfo.hpp"
#include "vek/plugin/PluginHostRig.hpp"
#include "vek/plugin/PluginManager.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

using orv::test::PluginHostRig;
using orv::vek::VekRegistry;
using orv::vek::config::run_mode_t;
using orv::vek::info::InfoPlugin;
using orv::vek::plugin::PluginManager;
using web::json::value;

// The manager and the info plug-in of one process, as the server start makes them.
struct InfoProcess {
    // The info plug-in is given the manager itself, so it reports on the very instance beside it.
    explicit InfoProcess(const VekRegistry& registry) : manager(registry), info(manager, registry) {}
    // Must stay declared before info: members are built in this order, and info is constructed
    // from the manager.
    PluginManager manager;
    InfoPlugin info;
};

class InfoPluginTest : public ::testing::Test {
protected:
    // The tests store their plug-in files before calling this, so the process starts with them in
    // place.
    void start(run_mode_t mode = run_mode_t::server, std::vector<std::string> consent = {})
    {
        process = rig.open([](const VekRegistry& registry) { return std::make_unique<InfoProcess>(registry); }, mode,
                           consent);
    }

    // Unwraps a success answer. A wrong status is reported with its body, and a reply without data
    // then throws from at().
    value data(const std::string& path)
    {
        const auto reply = rig.get(path);
        EXPECT_EQ(reply.status, 200) << path << ": " << reply.body;
        EXPECT_TRUE(reply.json().at("success").as_bool());
        return reply.json().at("data");
    }

    // Declared before process, so the plug-ins are destroyed before the registry and server they
    // use.
    PluginHostRig rig;
    std::unique_ptr<InfoProcess> process;
};

TEST_F(InfoPluginTest, DescribesTheMachineAndTheInstallation)
{
    // A version whose download failed, stored beside a working one of the same name.
    orv::vek::plugin::PluginFileInfo failed =
        rig.install("orv-test-container", "test-container", "1.4.3", orv::vek::plugin::DOWNLOAD_ERROR);
    rig.store({rig.install("orv-test-container-v2", "test-container", "2.0.0"), failed});
    start(run_mode_t::server, {"all"});

    // Both addresses must give the same document, so the same checks run on each.
    for (const std::string path : {"/", "/v2"}) {
        const value document = data(path);
        // Expected values come from the same system functions and not from fixed text, so the test
        // holds on whatever machine runs it.
        EXPECT_EQ(document.at("os").as_string(), framework::sysinfo::getOsName()) << path;
        EXPECT_EQ(document.at("osversion").as_string(), framework::sysinfo::getOsVersion());
        EXPECT_EQ(document.at("osid").as_string(), framework::sysinfo::getPlatform());
        EXPECT_EQ(document.at("arch").as_string(), framework::sysinfo::getArchitecture());
        EXPECT_EQ(document.at("uid").as_string(), "test-uid");
        EXPECT_EQ(document.at("version").as_string(), "2.0.9");
        EXPECT_EQ(document.at("log_level").as_string(), "info");
        EXPECT_EQ(document.at("log_expose_level").as_string(), "protected");
        EXPECT_FALSE(document.at("citrix").as_bool());
        EXPECT_TRUE(document.at("consent").as_bool());
        // Entries of one name are not merged, and the failed one is listed with its status. The
        // order is that of the store call: 2.0.0 before 1.4.3.
        EXPECT_EQ(document.at("containers").serialize(),
                  R"([{"name":"test-container","status":"INSTALLED","version":"2.0.0"},)"
                  R"({"name":"test-container","status":"DOWNLOAD_ERROR","version":"1.4.3"}])");
    }

    // The older document differs in meaning too: its "os" holds the system version, where /v2 has
    // the name.
    const value older = data("/v1");
    EXPECT_EQ(older.at("os").as_string(), framework::sysinfo::getOsVersion());
    EXPECT_EQ(older.at("uid").as_string(), "test-uid");
    EXPECT_EQ(older.at("arch").as_string(), framework::sysinfo::getArchitecture());
    EXPECT_EQ(older.at("version").as_string(), "2.0.9");
    EXPECT_FALSE(older.at("managed").as_bool());
    // The five fields checked above are all there may be; a newer field such as "containers" must
    // not slip in.
    EXPECT_EQ(older.size(), 5U);
}

TEST_F(InfoPluginTest, ListsThePluginsOfTheManager)
{
    // Two files are installed, but the second is no plug-in the manager lists: /v1/plugins shows
    // the first after the two built-in entries, while /v2 counts both as containers.
    rig.store({rig.install("orv-test-container", "test-container", "1.4.3"),
               rig.install("orv-test-container-frontend", "front", "1.4.3")});
    start();
    EXPECT_EQ(data("/v1/plugins").serialize(),
              R"([{"id":"card-readers","name":"Reader","version":"2.0.9"},)"
              R"({"id":"beid","name":"BelgiumEid","version":"1.2.5"},)"
              R"({"id":"test-container","name":"TestContainer","version":"1.4.3"}])");
    EXPECT_EQ(data("/v2").at("containers").size(), 2U);
}

TEST_F(InfoPluginTest, TheNormalModeAgentListsNoPluginsAndNoContainersWhenNoneAreStored)
{
    // In this mode even card-readers and beid are absent, which the server mode test lists next to
    // the stored container.
    start(run_mode_t::service);
    EXPECT_EQ(data("/v1/plugins").serialize(), "[]");
    EXPECT_EQ(data("/v2").at("containers").serialize(), "[]");
}

TEST_F(InfoPluginTest, ServesItsExactAddressesForGetOnly)
{
    start();
    const auto client = rig.https.client();
    // A known address with the wrong method gives 405, whereas a path that merely extends a known
    // one gives 404: nothing below an address is served.
    EXPECT_EQ(client.request("POST", "/v2", PluginHostRig::pageHeaders(), "{}").status, 405);
    EXPECT_EQ(client.request("POST", "/v1", PluginHostRig::pageHeaders(), "{}").status, 405);
    EXPECT_EQ(rig.get("/v2/unknown").status, 404);
    EXPECT_EQ(rig.get("/v1/plugins/more").status, 404);
    for (const std::string path : {"/", "/v2", "/v1", "/v1/plugins"}) {
        // As a browser does, the preflight sends just the origin and the wanted method, without
        // the usual page headers, and must still be answered.
        const auto preflight = client.request(
            "OPTIONS", path, {{"Origin", "https://app.example.com"}, {"Access-Control-Request-Method", "GET"}});
        EXPECT_EQ(preflight.status, 200) << path;
        // Exactly "GET": a further method in the list would promise pages a call that ends in 405.
        EXPECT_EQ(preflight.header("Access-Control-Allow-Methods"), "GET") << path;
    }
}

}  // namespace
