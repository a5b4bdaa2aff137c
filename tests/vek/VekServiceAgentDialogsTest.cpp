// Dialogs that the running service forwards to its normal-mode agent, shown by the agent in a
// desktop session of the test's own and answered with xdotool.
#include "support/AgentProcess.hpp"
#include "support/DialogSession.hpp"
#include "support/HttpsClient.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/ServiceProcess.hpp"

#include "vek/config/VekConfig.hpp"
#include "vek/dialog/VekDialog.hpp"
#include "vek/utils/VekUtils.hpp"
#include "vek/windows/service/BoundTlsIdentity.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace std::chrono_literals;
using orv::test::AgentProcess;
using orv::test::DialogSession;
using orv::test::HttpsClient;
using orv::test::HttpsReply;
using orv::test::ServiceProcess;

// Each test gets its own service and agent, while the desktop session is shared by the whole
// suite.
class AgentDialogs : public ::testing::Test {
protected:
    // The session is a raw static pointer because its life is bound to the suite: created before
    // the first test and deleted after the last.
    static void SetUpTestSuite() { session_ = new DialogSession(); }
    static void TearDownTestSuite()
    {
        delete session_;
        session_ = nullptr;
    }

    // The order matters: the log level is set before the service starts, and the agent starts
    // against a running service. The wait for the log line keeps a test from asking for a dialog
    // before the agent is registered. If that assertion fails, googletest does not run the test
    // body.
    void SetUp() override
    {
        service_.setSetting("log_level", "\"debug\"");
        service_.start();
        AgentProcess::Options options;
        // Gives the agent the session's variables, so its windows open on the desktop that xdotool
        // works on.
        options.environment = session_->variables();
        agent_ = std::make_unique<AgentProcess>(service_, "service", options);
        const int port = agent_->port();
        ASSERT_TRUE(service_.waitForLog("Registered new agent with port " + std::to_string(port), 20s))
            << service_.log();
    }

    // Returns at once with a future, because the reply arrives only after the test has answered
    // the dialog. A blocking request would leave nobody to press the keys.
    std::future<HttpsReply> ask(const std::string& body) const
    {
        return HttpsClient(service_.port(), service_.certificatePem())
            .requestAsync("POST", "/v2/agent/service", {{"Origin", "https://page.example"}}, body);
    }

    // Consumes the future, so it can be called once for each reply. A timeout or a status other
    // than 200 is recorded, but get() still waits and the body is still parsed.
    static web::json::value answer(std::future<HttpsReply>& reply)
    {
        EXPECT_EQ(reply.wait_for(30s), std::future_status::ready);
        const HttpsReply got = reply.get();
        EXPECT_EQ(got.status, 200) << got.body;
        return got.json();
    }

    static DialogSession* session_;
    // Declared before agent_, so the agent is destroyed first and the service after it.
    ServiceProcess service_{ORV_VEK_SERVICE_PATH};
    std::unique_ptr<AgentProcess> agent_;
};

DialogSession* AgentDialogs::session_ = nullptr;

// Refusing is a valid answer, not an error: Escape gives success true with flag false.
TEST_F(AgentDialogs, AMessageDialogAnswersWhetherTheUserAgreed)
{
    const struct {
        const char* keys;
        bool flag;
    } cases[] = {{"Return", true}, {"Escape", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        auto reply = ask(R"({"type":"message-dialog","title":"Frage «Agent»","text":"Weiter?","buttons":"ok_cancel",)"
                         R"("timeout":30})");
        // The dialog gets the focus before any key is sent. Both rounds use the same title, which
        // works because the first reply is awaited before the second dialog is requested.
        session_->focusWindow("Frage «Agent»");
        session_->xdotool().key(c.keys);
        const web::json::value json = answer(reply);
        EXPECT_TRUE(json.at("success").as_bool());
        EXPECT_EQ(json.at("data").at("flag").as_bool(), c.flag) << json.serialize();
    }
}

// Types the digits, confirms with Return and expects them back as a string.
TEST_F(AgentDialogs, APinDialogAnswersThePinTyped)
{
    auto reply = ask(R"({"type":"pin-dialog","title":"PIN «Agent»","text":"Ihre PIN","timeout":30})");
    session_->focusWindow("PIN «Agent»");
    session_->xdotool().type("4711");
    session_->xdotool().key("Return");
    const web::json::value json = answer(reply);
    EXPECT_EQ(json.at("data").at("value").as_string(), "4711") << json.serialize();
    // The PIN is in no log on its way.
    EXPECT_EQ(service_.log().find("4711"), std::string::npos);
    // The agent's log is searched too, since the digits are typed into the agent's dialog before
    // they reach the service.
    EXPECT_EQ(agent_->log().find("4711"), std::string::npos);
}

// A handler of the service (run mode server) asks through the service's own route, which hands
// the message box to the user's agent.
TEST_F(AgentDialogs, TheServicesDialogClientReachesTheUsersAgent)
{
    // The test process is the service's handler: its calls to the service's port trust the
    // certificate bound there.
    const orv::test::ScopedEnvironment programData("ORV_PROGRAM_DATA", service_.programData().string());
    // Called once ORV_PROGRAM_DATA points at the service's folder; the variable stays set until
    // the test ends.
    orv::vek::windows::service::serve_bound_certificates();
    orv::vek::config::VekConfig config("https://localhost", service_.port(), 60, "", service_.dataFolder().string(),
                                       "", orv::vek::CERT_SUBJECT, orv::vek::CERT_NAME);
    config.run_mode = orv::vek::config::run_mode_t::server;
    // std::launch::async forces a thread of its own. A deferred call would run only in get(), and
    // no window would appear to focus. Capturing config by reference is sound because shown is
    // declared later and its destructor waits for the thread, even when the assertion below
    // returns early.
    auto shown = std::async(std::launch::async, [&config] {
        return orv::vek::dialog::show_message_dialog(config, "Vom Dienst «A»", "Gelesen?", 30);
    });
    session_->focusWindow("Vom Dienst «A»");
    session_->xdotool().key("Return");
    ASSERT_EQ(shown.wait_for(30s), std::future_status::ready);
    EXPECT_TRUE(shown.get());
    // Shows that the box came from the agent and was not opened by the test process itself.
    EXPECT_TRUE(agent_->waitForLog("Handled POST Service message dialog")) << agent_->log();
}

}  // namespace
