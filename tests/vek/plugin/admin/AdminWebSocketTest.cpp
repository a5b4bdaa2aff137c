// The web-socket entries of the running service: kept in memory, one per name (any case) and
// port, and no change lost among concurrent ones.
#include "vek/plugin/admin/AdminRig.hpp"

#include <gtest/gtest.h>

#include <future>

namespace {

using orv::test::AdminRig;

// Serves both as a request body and as an element of the expected list, since the service answers
// in the same form. The name is pasted in unescaped, so it must hold no quote or backslash.
std::string entry(const std::string& name, int port)
{
    return R"({"name":")" + name + R"(","port":)" + std::to_string(port) + "}";
}

class AdminWebSocketTest : public ::testing::Test {
protected:
    web::json::value list() const { return rig.call("GET", "/v2/admin/websocket").json().at("data"); }

    AdminRig rig;
};

TEST_F(AdminWebSocketTest, EntriesAreOnePerNameAndPortAndGoneAfterARestart)
{
    rig.start();
    EXPECT_EQ(list(), web::json::value::array());
    // The second post differs from the first only in case: it is answered with 200 but adds
    // nothing, and the first spelling, "Hub", stays. The third has another port and so becomes an
    // entry of its own.
    ASSERT_EQ(rig.call("POST", "/v2/admin/websocket", entry("Hub", 9001)).status, 200);
    ASSERT_EQ(rig.call("POST", "/v2/admin/websocket", entry("hub", 9001)).status, 200);
    ASSERT_EQ(rig.call("POST", "/v2/admin/websocket", entry("hub", 9002)).status, 200);
    EXPECT_EQ(list(), web::json::value::parse("[" + entry("Hub", 9001) + "," + entry("hub", 9002) + "]"));

    // Removal ignores case as well, but the port must match: "HUB" with 9002 takes out "hub" 9002
    // and leaves "Hub" 9001.
    ASSERT_EQ(rig.call("DELETE", "/v2/admin/websocket", entry("HUB", 9002)).status, 200);
    EXPECT_EQ(list(), web::json::value::parse("[" + entry("Hub", 9001) + "]"));
    // Removing an entry that does not exist still counts as success.
    const auto nothing = rig.call("DELETE", "/v2/admin/websocket", entry("other", 1));
    EXPECT_EQ(nothing.json().at("data").as_bool(), true);

    const auto stringPort = rig.call("POST", "/v2/admin/websocket", R"({"name":"x","port":"9001"})");
    EXPECT_EQ(stringPort.status, 412);
    const auto missing = rig.call("POST", "/v2/admin/websocket", R"({"name":"x"})");
    EXPECT_EQ(missing.json().at("code").as_integer(), 801);
    EXPECT_EQ(rig.call("PUT", "/v2/admin/websocket", entry("x", 1)).status, 405);
    // None of the refused calls above left an entry; only "Hub" 9001 remains.
    EXPECT_EQ(list().size(), 1u);

    rig.restart();
    EXPECT_EQ(list(), web::json::value::array());
}

TEST_F(AdminWebSocketTest, FiftyConcurrentPostsKeepFiftyEntries)
{
    constexpr int posts = 50;
    rig.start();
    const orv::test::HttpsClient client(rig.service.port(), rig.service.certificatePem());
    std::vector<std::future<orv::test::HttpsReply>> replies;
    for (int i = 0; i < posts; ++i) {
        // Name and port both differ from post to post, from socket-0 with 9000 to socket-49 with
        // 9049, so no two can merge into one entry.
        replies.push_back(client.requestAsync("POST", "/v2/admin/websocket", {{"Origin", "https://admin.example"}},
                                              entry("socket-" + std::to_string(i), 9000 + i)));
    }
    // Waits for each answer before the list is read, so an entry missing below was lost and is not
    // merely late.
    for (auto& reply : replies) {
        EXPECT_EQ(reply.get().status, 200);
    }
    EXPECT_EQ(list().size(), static_cast<std::size_t>(posts));
}

}  // namespace
