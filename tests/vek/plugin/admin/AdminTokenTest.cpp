// The administration server's token gate on the running service: every refusal with its code.
#include "vek/plugin/admin/AdminRig.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <iterator>

namespace {

using orv::test::AdminRig;
using orv::test::jwt_claims;
using orv::test::JwtSigner;

// One row of the refusal table. The HTTP status is 401 for each row, so `code`, read from the JSON
// body, is what tells the refusals apart; a `token` of nullopt sends the request without a token.
struct Refusal {
    const char* what;
    std::optional<std::string> token;
    int code;
};

class AdminTokenTest : public ::testing::Test {
protected:
    // Builds a payload for the uid of the rig's own service, so a row that uses it differs from a
    // good token only in what it changes on purpose. `exp` is in seconds since the epoch.
    std::string claims(std::time_t exp, const std::string& application, const std::string& ns = {}) const
    {
        return jwt_claims(rig.uid, exp, application, ns);
    }

    AdminRig rig;
};

TEST_F(AdminTokenTest, EveryBadTokenIsRefusedWith401AndItsCodeOnBothRoutes)
{
    rig.start();
    // Ten minutes ahead, so that no token but the one meant to be expired can run out during the
    // loop.
    const std::time_t later = std::time(nullptr) + 600;
    const JwtSigner other;
    // Each row spoils one thing and keeps the rest valid, so the code names that one check. The
    // two rows with a foreign algorithm go through `sign`, which takes the header as given, and
    // expect 202 rather than the 203 of a wrong key.
    const std::vector<Refusal> refusals{
        {"expired", rig.signer.token(claims(std::time(nullptr) - 5, "12")), 205},
        {"other key", other.token(claims(later, "12")), 203},
        {"none", rig.signer.sign(R"({"alg":"none"})", claims(later, "12")), 202},
        {"HS256", rig.signer.sign(R"({"alg":"HS256"})", claims(later, "12")), 202},
        {"no header", std::nullopt, 200},
        // Signed by the default key, yet never checked with it.
        {"namespace ../x", rig.signer.token(claims(later, "12", "../x")), 200},
        {"namespace without key", rig.signer.token(claims(later, "12", "nokey")), 201},
        {"other uid", rig.signer.token(jwt_claims("ffffffff", later, "12")), 204},
    };
    for (const char* route : {"/v1/admin/manage", "/v2/admin/containers"}) {
        for (const auto& refusal : refusals) {
            const auto reply = rig.call("POST", route, R"({"containerResponses":[]})", refusal.token);
            EXPECT_EQ(reply.status, 401) << route << " " << refusal.what << reply.body;
            EXPECT_EQ(reply.json().at("code").as_integer(), refusal.code) << route << " " << refusal.what;
            EXPECT_FALSE(reply.json().at("success").as_bool());
        }
    }
    // Only the container route needs the application.
    const std::string withoutApplication = rig.signer.token(claims(later, ""));
    // The same token gets 207 here and 200 from the manage route below, so the missing application
    // is no fault of the token as such.
    const auto containers =
        rig.call("POST", "/v2/admin/containers", R"({"containerResponses":[]})", withoutApplication);
    EXPECT_EQ(containers.status, 401);
    EXPECT_EQ(containers.json().at("code").as_integer(), 207);
    EXPECT_EQ(rig.call("POST", "/v1/admin/manage", "", withoutApplication).status, 200);
}

TEST_F(AdminTokenTest, AValidTokenIsAnsweredWithItsClaimsAndNoKeyAtAllGives201)
{
    rig.start();
    const std::string sent = claims(std::time(nullptr) + 600, "12");
    const std::string token = rig.signer.token(sent);
    const auto reply = rig.call("POST", "/v1/admin/manage", "", token);
    ASSERT_EQ(reply.status, 200) << reply.body;
    // Compared as parsed JSON, so the layout of the text does not matter.
    EXPECT_EQ(reply.json().at("data"), web::json::value::parse(sent));

    // Removes the key the service checks with. The next call sends no token, yet expects 201, not
    // the 200 of the table above: a missing key is reported before a missing token.
    ASSERT_EQ(rig.call("DELETE", "/v1/admin/certificate", "", token).status, 200);
    const auto without = rig.call("POST", "/v1/admin/manage");
    EXPECT_EQ(without.status, 401);
    EXPECT_EQ(without.json().at("code").as_integer(), 201);
}

TEST_F(AdminTokenTest, TheCorsContextIsTheApplicationAloneWithoutANamespace)
{
    rig.start();
    const std::string package = rig.containerPackage();
    rig.serveFile("/p.zip", package);
    const auto reply = rig.call("POST", "/v2/admin/containers",
                                AdminRig::containersBody("test-container", "1.4.3", AdminRig::sha256(package),
                                                         rig.url("/p.zip"), {"https://app.example"}),
                                rig.token("12", ""));
    ASSERT_EQ(reply.status, 200) << reply.body;
    ASSERT_TRUE(rig.waitForStatus("test-container", "1.4.3", "INSTALLED")) << rig.service.log();
    EXPECT_TRUE(rig.service.waitForLog("No namespace found in the JWT"));
    std::ifstream config(rig.versionFolder("test-container", "1.4.3") / "config.json");
    const std::string text((std::istreambuf_iterator<char>(config)), std::istreambuf_iterator<char>());
    // The closing quote matters: an id of "12-acme", as written when the token has a namespace,
    // would not match.
    EXPECT_NE(text.find(R"("id":"12")"), std::string::npos) << text;
}

}  // namespace
