// The log route of the running service: what each expose level lets through, and only the log
// files its list shows, never another file of the data folder.
#include "vek/plugin/admin/AdminRig.hpp"

#include "support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using orv::test::AdminRig;

class AdminLogTest : public ::testing::Test {
protected:
    void startWithLevel(const std::string& level)
    {
        // The setting's value is JSON text, so a string needs its own quotes. It is written before
        // the start; to change the level, a test stops the service first and calls this again.
        rig.service.setSetting("log_expose_level", "\"" + level + "\"");
        rig.start();
    }

    AdminRig rig;
};

int code_of(const orv::test::HttpsReply& reply)
{
    return reply.json().at("code").as_integer();
}

TEST_F(AdminLogTest, APublicLogListsAndStreamsOnlyTheListedLogFiles)
{
    startWithLevel("public");
    const auto list = rig.call("GET", "/v2/admin/log");
    ASSERT_EQ(list.status, 200) << list.body;
    const auto names = list.json().at("data").as_array();
    // Looks for the one name it needs, so further log files in the list do no harm.
    ASSERT_TRUE(std::any_of(names.begin(), names.end(), [](const auto& name) { return name.as_string() == "orv.log"; }))
        << list.body;

    const auto file = rig.call("GET", "/v2/admin/log/orv.log");
    ASSERT_EQ(file.status, 200);
    EXPECT_EQ(file.header("Content-Type"), std::optional<std::string>("text/plain"));
    EXPECT_EQ(file.header("content-disposition"), std::optional<std::string>("attachment; filename=\"orv.log\""));
    // The allowed origin is the one that AdminRig::call sends with every request.
    EXPECT_EQ(file.header("Access-Control-Allow-Origin"), std::optional<std::string>("https://admin.example"));
    EXPECT_NE(file.body.find("Current version: "), std::string::npos);

    // Files of the data folder that are no listed log, and a link dressed as one.
    for (const char* name : {"orv_consent.json", "orv.json"}) {
        // Files that aren't there yet are created, so that their refusal below can't simply mean
        // that they are missing.
        if (!fs::exists(rig.service.dataFolder() / name)) {
            orv::test::writeFile(rig.service.dataFolder() / name, "{}");
        }
    }
    // The link's name ends in .log but it leads to the configuration file, so a check of the
    // extension alone would let it through.
    fs::create_symlink(rig.service.dataFolder() / "orv_config.json", rig.service.dataFolder() / "settings.log");
    // The parent folder is tried both plain and percent-encoded. The missing "nothing.log" gets
    // the same answer as the existing files, so the reply doesn't reveal which files exist.
    for (const std::string name : {"orv_consent.json", "orv.json", "orv_config.json", "certificate.crt", "settings.log",
                                   "..", "%2E%2E", "nothing.log"}) {
        const auto refused = rig.call("GET", "/v2/admin/log/" + name);
        EXPECT_EQ(refused.status, 412) << name;
        EXPECT_EQ(code_of(refused), 801) << name << refused.body;
    }
    // A further path segment isn't taken as part of a file name: the answer is 405 with code 802,
    // not the 412 with 801 of a refused name.
    const auto deeper = rig.call("GET", "/v2/admin/log/MRD/orv.log");
    EXPECT_EQ(deeper.status, 405);
    EXPECT_EQ(code_of(deeper), 802);
}

TEST_F(AdminLogTest, APrivateLogIsRefusedAndAProtectedOneNeedsAValidToken)
{
    startWithLevel("private");
    // The token is valid, so it is the level alone that refuses both the list and the file.
    EXPECT_EQ(code_of(rig.call("GET", "/v2/admin/log", {}, rig.token())), 208);
    EXPECT_EQ(code_of(rig.call("GET", "/v2/admin/log/orv.log", {}, rig.token())), 208);

    rig.service.stop();
    startWithLevel("protected");
    const orv::test::JwtSigner other;
    // Two cases are refused: no token at all, and a token with the right uid and an expiry 60
    // seconds ahead whose only flaw is that a key unknown to the service signed it.
    for (const std::optional<std::string>& token :
         {std::optional<std::string>(),
          std::optional<std::string>(other.token(orv::test::jwt_claims(rig.uid, std::time(nullptr) + 60)))}) {
        const auto refused = rig.call("GET", "/v2/admin/log", {}, token);
        EXPECT_EQ(refused.status, 412);
        EXPECT_EQ(code_of(refused), 208);
    }
    EXPECT_EQ(rig.call("GET", "/v2/admin/log", {}, rig.token()).status, 200);
    EXPECT_EQ(rig.call("GET", "/v2/admin/log/orv.log", {}, rig.token()).status, 200);
}

}  // namespace
