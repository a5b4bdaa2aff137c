// The eID container's PIN dialog on a desktop of the test's own, typed into with xdotool: in the
// service, which asks its user's normal-mode agent to show it, and in a `client` agent, which
// runs the dialog process itself.
#include "BeidContainerRig.hpp"

#include "support/AgentProcess.hpp"
#include "support/DialogSession.hpp"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace orv::test;
using namespace std::chrono_literals;
using framework::memory::ByteBuffer;

constexpr char virtualPcd[] = "Virtual PCD";
constexpr char no_dialog_pin[] = "Failed to retrieve the pin code from the user os dialog";
constexpr auto dialog_answer_time = 30s;
// Long enough that no time stamp, port or thread id of a log holds it by chance.
constexpr char dialog_pin[] = "73915824";

const std::string dialog_sign_body = [] {
    return std::string(R"({"pinpad":false,"os_dialog":true,"algorithm_reference":"sha256","data":")") +
           digestOf("SHA256", "dialog").toBase64String() + "\"}";
}();
constexpr char dialog_verify_body[] = R"({"pinpad":false,"os_dialog":true})";
const std::string wrong_length_sign_body = [] {
    return std::string(R"({"pinpad":false,"os_dialog":true,"algorithm_reference":"sha256","data":")") +
           digestOf("SHA1", "dialog").toBase64String() + "\"}";
}();

class BeidContainerDialogs : public BeidContainerRig<virtualPcd> {
protected:
    static void SetUpTestSuite()
    {
        BeidContainerRig::SetUpTestSuite();
        session_ = new DialogSession();
    }
    static void TearDownTestSuite()
    {
        delete session_;
        session_ = nullptr;
        BeidContainerRig::TearDownTestSuite();
    }

    void SetUp() override
    {
        BeidContainerRig::SetUp();
        model->setPin(dialog_pin);
        insert();
        service.setSetting("log_level", "\"debug\"");
        startService();
    }

    std::unique_ptr<AgentProcess> startAgent(const std::string& word)
    {
        AgentProcess::Options options;
        options.environment = session_->variables();
        auto agent = std::make_unique<AgentProcess>(service, word, options);
        const int port = agent->port();
        EXPECT_TRUE(service.waitForLog("Registered new agent with port " + std::to_string(port), 20s))
            << service.log() << agent->log();
        return agent;
    }

    // A page's request to a port: the service's own, or an agent's.
    std::future<HttpsReply> ask(int port, const std::string& route, const std::string& body,
                                const std::string& language = "",
                                const std::string& languageHeader = "X-Language-Code") const
    {
        HeaderList headers = pageHeaders();
        if (!language.empty()) {
            headers.emplace_back(languageHeader, language);
        }
        return HttpsClient(port, service.certificatePem()).requestAsync("POST", path(route), headers, body);
    }

    static HttpsReply answered(std::future<HttpsReply>& reply)
    {
        EXPECT_EQ(reply.wait_for(dialog_answer_time), std::future_status::ready);
        return reply.get();
    }

    // Both roads: the PIN typed signs, in the request's language; Escape or closing the dialog
    // gives no PIN and no card command.
    // The dialog's window given the keyboard; without one, the test stops with the logs.
    void focus(const std::string& title, AgentProcess& agent, unsigned long* window = nullptr)
    {
        try {
            const unsigned long focused = session_->focusWindow(title);
            if (window != nullptr) {
                *window = focused;
            }
        } catch (const std::exception& e) {
            FAIL() << e.what() << "\n" << service.log() << "\n" << agent.log();
        }
    }

    void typedPinSignsAndEscapeSendsNothing(int port, AgentProcess& agent)
    {
        auto signing = ask(port, "sign", dialog_sign_body, "FR");
        ASSERT_NO_FATAL_FAILURE(focus("Code PIN requis", agent));
        session_->xdotool().type(dialog_pin);
        session_->xdotool().key("Return");
        const HttpsReply signedReply = answered(signing);
        ASSERT_EQ(signedReply.status, 200) << signedReply.body;
        EXPECT_TRUE(verifies(dataOf(get("certificates/non-repudiation")), "SHA256", digestOf("SHA256", "dialog"),
                             ByteBuffer::fromBase64String(dataOf(signedReply).as_string())));

        card.clearReceived();
        auto refused = ask(port, "verify-pin", dialog_verify_body);
        ASSERT_NO_FATAL_FAILURE(focus("PIN required", agent));
        session_->xdotool().key("Escape");
        const HttpsReply refusedReply = answered(refused);
        EXPECT_EQ(refusedReply.status, 412);
        EXPECT_EQ(codeOf(refusedReply), 801) << refusedReply.body;

        auto closed = ask(port, "authenticate", dialog_sign_body, "de", "x-language-code");
        unsigned long window = 0;
        ASSERT_NO_FATAL_FAILURE(focus("PIN erforderlich", agent, &window));
        session_->xdotool().close(window);
        const HttpsReply closedReply = answered(closed);
        EXPECT_EQ(closedReply.status, 412);
        EXPECT_EQ(codeOf(closedReply), 801) << closedReply.body;

        // The PIN comes first: a hash of the wrong length is refused once it is typed.
        auto wrongLength = ask(port, "sign", wrong_length_sign_body);
        ASSERT_NO_FATAL_FAILURE(focus("PIN required", agent));
        session_->xdotool().type(dialog_pin);
        session_->xdotool().key("Return");
        const HttpsReply wrongLengthReply = answered(wrongLength);
        EXPECT_EQ(codeOf(wrongLengthReply), 801) << wrongLengthReply.body;
        EXPECT_EQ(journal(), std::vector<std::string>{});
    }

    static DialogSession* session_;
};

DialogSession* BeidContainerDialogs::session_ = nullptr;

TEST_F(BeidContainerDialogs, TheServiceAsksItsUsersAgentForThePin)
{
    const auto agent = startAgent("service");
    typedPinSignsAndEscapeSendsNothing(service.port(), *agent);
    EXPECT_TRUE(service.waitForLog(std::string(no_dialog_pin) + " [plugin:beid]"));
    EXPECT_EQ(service.log().find(dialog_pin), std::string::npos);
    EXPECT_EQ(agent->log().find(dialog_pin), std::string::npos);
}

TEST_F(BeidContainerDialogs, AClientAgentRunsTheDialogProcessItself)
{
    // Client agents run only in the shared mode.
    ASSERT_EQ(service.stop(), 0);
    service.setSetting("citrix", R"({"enabled":true,"register_interval":30,"inactive_counter":3})");
    startService();
    const auto agent = startAgent("client");
    typedPinSignsAndEscapeSendsNothing(agent->port(), *agent);
    EXPECT_TRUE(agent->waitForLog(no_dialog_pin)) << agent->log();
    EXPECT_EQ(agent->log().find(dialog_pin), std::string::npos);
}

TEST_F(BeidContainerDialogs, WithoutAnAgentTheServiceGetsNoPinAndSendsNothing)
{
    card.clearReceived();
    auto reply = ask(service.port(), "sign", dialog_sign_body);
    const HttpsReply answer = answered(reply);
    EXPECT_EQ(answer.status, 412);
    EXPECT_EQ(codeOf(answer), 801);
    EXPECT_TRUE(service.waitForLog(no_dialog_pin));
    EXPECT_EQ(journal(), std::vector<std::string>{});
}

}  // namespace
