// Consent through the running service and its agents, in a desktop session of the test's own:
// the question answered with xdotool, clipboard challenges held by a program of the session,
// grants by the user's hashed name, and the clipboard identification of a shared-desktop agent.
#include "support/AgentProcess.hpp"
#include "support/AuthenticationToken.hpp"
#include "support/DialogSession.hpp"
#include "support/Elapsed.hpp"
#include "support/HttpsClient.hpp"
#include "support/InstalledContainer.hpp"
#include "support/ReplyChecks.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/ServiceProcess.hpp"
#include "support/SessionClipboard.hpp"
#include "support/TempFolder.hpp"

#include "vek/config/IntegrityKey.hpp"
#include "vek/config/VekConfig.hpp"
#include "vek/consent/data/VekConsentInfo.hpp"
#include "vek/plugin/TestContainers.hpp"
#include "vek/security/HashedIdentity.hpp"

#include <boost/date_time/gregorian/gregorian.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using orv::test::AgentProcess;
using orv::test::DialogSession;
using orv::test::HeaderList;
using orv::test::HttpsClient;
using orv::test::HttpsReply;
using orv::test::ServiceProcess;
using orv::test::failure_code;
using orv::test::success_flag;
using orv::vek::consent::VekConsentInfo;

// Sent as the Origin header by page() and expected again in the stored records.
constexpr char origin[] = "https://page.example";
// A route behind the consent gate; its status shows whether consent is in force.
constexpr char container_path[] = "/v2/containers/test-container-v1-4-3/";
// Limits the wait for a pending reply, so that a question nobody answers fails the test and does
// not hang it.
constexpr auto answer_timeout = 30s;
// Another integrity key than the built-in one.
constexpr char other_key[] = "00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF";

// The order matters: tests take the token as page()[1], both to compare it with a record and to
// send it without an Origin. The token has to come out the same on each call, since a consent is
// looked up with the headers of a later request.
HeaderList page()
{
    return {{"Origin", origin}, {"X-Authentication-Token", orv::test::make_authentication_token("consent page")}};
}

// Counts from today's date in UTC, not in local time.
boost::gregorian::date days_from_today(int days)
{
    return boost::gregorian::day_clock::universal_day() + boost::gregorian::days(days);
}

// Each test gets a service of its own, while the desktop session is shared by the suite. Settings
// and environment are prepared first, and each test calls start() itself, so it can still change
// them before that.
class ServiceConsent : public ::testing::Test {
protected:
    // Runs once for each suite. AgentConsent inherits it and so gets a session of its own, held in
    // the same static pointer.
    static void SetUpTestSuite() { session_ = new DialogSession(); }
    static void TearDownTestSuite()
    {
        delete session_;
        // Leaves no dangling pointer behind for the next suite that uses the pointer.
        session_ = nullptr;
    }

    ServiceConsent()
    {
        service_.setSetting("log_level", "\"debug\"");
        consentFor(R"(["test-container"])");
        // Hands the session's variables to the service, so that its questions and clipboard reads
        // take place in the test's session and not on the desktop of whoever runs the tests.
        for (const auto& [name, value] : session_->variables()) {
            service_.setEnvironment(name, value);
        }
    }

    // Takes the list as JSON text, so ["all"] gives {"enabled":true,"containers":["all"]}. Has to
    // be called before the service starts, like the other settings here.
    void consentFor(const std::string& containers)
    {
        service_.setSetting("consent", R"({"enabled":true,"containers":)" + containers + "}");
    }

    // Names the service's own data folder, so that records() reads what the service wrote there.
    orv::vek::config::VekConfig config() const
    {
        return orv::vek::config::VekConfig("https://127.0.0.1", service_.port(), 60, "test-uid",
                                           service_.dataFolder().string(), "");
    }

    // The test container library stored for the service, so that its route stands behind the
    // consent gate.
    void storeContainer() const
    {
        orv::test::install_container(service_, orv::test::test_container("orv-test-container"), "test-container",
                                     "1.4.3");
    }

    // Port 0 stands for the service itself; the agent tests pass the agent's port. The service's
    // certificate is used for both.
    HttpsClient client(int port = 0) const
    {
        return HttpsClient(port == 0 ? service_.port() : port, service_.certificatePem());
    }

    // Waits for the reply, so it suits requests that open no question. A question needs ask(),
    // which leaves the test free to press a key meanwhile.
    HttpsReply post(const std::string& path, const std::string& body, const HeaderList& headers = page(),
                    const std::string& contentType = "application/json", int port = 0) const
    {
        return client(port).request("POST", path, headers, body, contentType);
    }

    // Returns while the request is still open. The test then answers the dialog and collects the
    // result with answer().
    std::future<HttpsReply> ask(const std::string& body, const HeaderList& headers = page()) const
    {
        return client().requestAsync("POST", "/v2/consent", headers, body);
    }

    // Sends the same origin and token as the questions do: 401 while consent is missing, 200 once
    // it is held.
    int containerStatus() const { return client().request("GET", container_path, page()).status; }

    // Loads the records from disk on each call, so a test sees the state at that moment.
    std::vector<VekConsentInfo> records() const { return VekConsentInfo::load(config()); }
    std::string consentFile() const { return orv::test::readFile(service_.dataFolder() / "orv_consent.json"); }

    // The flag of an answer that is still to come.
    static std::optional<bool> answer(std::future<HttpsReply>& reply)
    {
        // The empty optional equals neither true nor false, so the caller's comparison fails as
        // well when no reply comes.
        if (reply.wait_for(answer_timeout) != std::future_status::ready) {
            ADD_FAILURE() << "no answer";
            return std::nullopt;
        }
        // get() empties the future, so each reply can be read only once.
        return orv::test::success_flag(reply.get());
    }

    static DialogSession* session_;
    ServiceProcess service_{ORV_VEK_SERVICE_PATH};
    // Uses the shared session, which exists by then because SetUpTestSuite runs before the first
    // fixture is built.
    const orv::test::SessionClipboard clipboard{*session_, ORV_GUI_PROBE};
};

DialogSession* ServiceConsent::session_ = nullptr;

TEST_F(ServiceConsent, YesStoresTheConsentAndOpensTheContainer)
{
    storeContainer();
    service_.start();
    // The starting point: without this 401, the 200 at the end would not show that the consent
    // opened the route.
    EXPECT_EQ(containerStatus(), 401);

    // Any letter case of a level word; a fraction of a day is cut.
    auto reply = ask(R"({"title":"Zugang «Karte»","text":"Darf die Seite Ihre Karte lesen?","days":2.9,)"
                     R"("type":"test-container","alert_level":"Question","timeout":30})");
    // The keys go to the window that has the focus, so the question must be found by its title
    // first.
    session_->focusWindow("Zugang «Karte»");
    session_->xdotool().key("alt+y");
    EXPECT_EQ(answer(reply), true);

    const auto stored = records();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].origin, origin);
    // The record keeps the token as it was sent, not a form derived from it.
    EXPECT_EQ(stored[0].token, page()[1].second);
    EXPECT_EQ(stored[0].type, "test-container");
    // The 2.9 days of the request are cut to 2, not rounded to 3.
    EXPECT_EQ(stored[0].expiration_date, days_from_today(2));
    EXPECT_EQ(containerStatus(), 200);
    EXPECT_TRUE(service_.waitForLog("Handled POST Request consent")) << service_.log();
}

TEST_F(ServiceConsent, NoOrATimeOutStoresNothing)
{
    storeContainer();
    service_.start();
    {
        auto reply = ask(R"({"title":"Zugang Nein","text":"?","days":1,"type":"test-container","timeout":30})");
        session_->focusWindow("Zugang Nein");
        session_->xdotool().key("alt+n");
        EXPECT_EQ(answer(reply), false);
    }
    {
        // Measures how long the question stood open. No key is pressed here, so the answer false
        // can come only from the timeout of one second.
        const auto start = std::chrono::steady_clock::now();
        auto reply = ask(R"({"title":"Zugang Zeit","text":"?","days":1,"type":"test-container","timeout":1})");
        EXPECT_EQ(answer(reply), false);
        EXPECT_GE(orv::test::since(start), 1s) << "no question stood open";
    }
    EXPECT_TRUE(records().empty());
    // Neither a refusal nor a timeout may open the container, even for the page that asked.
    EXPECT_EQ(containerStatus(), 401);
}

TEST_F(ServiceConsent, BodiesThatCannotBeAskedAreRefusedWithoutAQuestion)
{
    service_.start();
    // A missing field, an unknown word and an empty body give 801, a title of the wrong JSON type
    // gives 800, and a content type other than JSON gives 802. A null in the last column means
    // that no log text is checked for that case.
    const struct {
        std::string body;
        std::string contentType;
        int code;
        const char* logged;
    } cases[] = {
        {R"({"text":"x","days":1,"type":"all"})", "application/json", 801, R"(JSON field "title" not found)"},
        {R"({"title":"t","text":"x","type":"all"})", "application/json", 801, R"(JSON field "days" not found)"},
        {R"({"title":"t","text":"x","days":1,"type":"all","alert_level":"critical"})", "application/json", 801,
         "Invalid alert level: critical"},
        {R"({"title":"t","text":"x","days":1,"type":"all","alert_position":"middle"})", "application/json", 801,
         "Invalid alert position: middle"},
        {R"({"title":7,"text":"x","days":1,"type":"all"})", "application/json", 800, nullptr},
        {"", "application/json", 801, nullptr},
        {R"({"title":"t","text":"x","days":1,"type":"all"})", "text/plain", 802, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body + " " + c.contentType);
        EXPECT_EQ(failure_code(post("/v2/consent", c.body, page(), c.contentType)), c.code);
        if (c.logged != nullptr) {
            EXPECT_TRUE(service_.waitForLog(c.logged)) << service_.log();
        }
    }
    // Checked once after all cases, since the log covers the whole run of the service.
    EXPECT_EQ(service_.log().find("Running "), std::string::npos) << "a dialog process was started";
    EXPECT_TRUE(records().empty());
}

// The page's origin is needed only to store the consent, after the user has answered.
TEST_F(ServiceConsent, WithoutOriginAndRefererTheAnswerIsRefusedAfterTheQuestion)
{
    service_.start();
    // Only the token is sent, so neither Origin nor Referer names the page.
    auto reply = ask(R"({"title":"Ohne Herkunft","text":"?","days":1,"type":"test-container","timeout":30})",
                     {page()[1]});
    session_->focusWindow("Ohne Herkunft");
    session_->xdotool().key("alt+y");
    ASSERT_EQ(reply.wait_for(answer_timeout), std::future_status::ready);
    // The user has said yes, yet the reply is an error and not false, and nothing is stored.
    EXPECT_EQ(failure_code(reply.get()), 805);
    EXPECT_TRUE(records().empty());
}

TEST_F(ServiceConsent, WithoutADesktopSessionEveryQuestionIsFalseAtOnce)
{
    // Takes back the DISPLAY that the constructor passed on, which leaves the service without a
    // session to ask in.
    service_.setEnvironment("DISPLAY", std::nullopt);
    service_.start();
    const auto start = std::chrono::steady_clock::now();
    auto reply = ask(R"({"title":"Nirgends","text":"?","days":1,"type":"test-container","timeout":0})");
    EXPECT_EQ(answer(reply), false);
    // The clipboard route needs the session too and gives the same plain false, not an error.
    EXPECT_EQ(success_flag(post("/v2/consent/implicit", R"({"challenge":"code","days":1,"type":"test-container"})")),
              false);
    // Far below answer_timeout, so an answer that came only after a long wait would be noticed.
    EXPECT_LT(orv::test::since(start), 10s);
    EXPECT_TRUE(service_.waitForLog("No desktop session")) << service_.log();
    EXPECT_EQ(service_.log().find("Running "), std::string::npos) << "a dialog process was started";
    EXPECT_TRUE(records().empty());
}

TEST_F(ServiceConsent, AClipboardChallengeInAnyCaseGivesConsentAndEmptiesTheClipboard)
{
    storeContainer();
    service_.start();
    {
        // Under X11 the clipboard's content is served by the program that owns it, so the owner is
        // kept until the text has been checked.
        auto owner = clipboard.own("Seiten-Code «7»");
        // The challenge has the case of each letter swapped and must still match the clipboard
        // text.
        EXPECT_EQ(success_flag(post("/v2/consent/implicit",
                                    R"({"challenge":"sEITEN-cODE «7»","days":3,"type":"test-container"})")),
                  true);
        // Emptying the clipboard makes a code good for one use.
        EXPECT_EQ(clipboard.text(), "");
    }
    const auto stored = records();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].type, "test-container");
    EXPECT_EQ(stored[0].expiration_date, days_from_today(3));
    EXPECT_EQ(containerStatus(), 200);
}

// A wrong challenge leaves the user's clipboard alone, so a page cannot wipe it by guessing.
TEST_F(ServiceConsent, AWrongOrEmptyChallengeIsFalseAndKeepsTheClipboard)
{
    storeContainer();
    service_.start();
    auto owner = clipboard.own("Seiten-Code 8");
    // One wrong digit, one extra blank at the end and an empty text. The second shows that blanks
    // are not trimmed before the comparison.
    for (const char* challenge : {"Seiten-Code 9", "Seiten-Code 8 ", ""}) {
        SCOPED_TRACE(challenge);
        const std::string body = std::string(R"({"challenge":")") + challenge + R"(","days":1,"type":"test-container"})";
        EXPECT_EQ(success_flag(post("/v2/consent/implicit", body)), false);
        EXPECT_EQ(clipboard.text(), "Seiten-Code 8");
    }
    // The empty challenge started no dialog process.
    const std::string log = service_.log();
    // Counts the starts of the clipboard process in the log; each search begins one character past
    // the last hit. Three challenges were sent and the empty one needs no process, so two are
    // expected.
    std::size_t started = 0;
    for (auto at = log.find("vek-service clipboard ["); at != std::string::npos;
         at = log.find("vek-service clipboard [", at + 1)) {
        ++started;
    }
    EXPECT_EQ(started, 2u) << log;
    EXPECT_TRUE(records().empty());
    EXPECT_EQ(containerStatus(), 401);
}

TEST_F(ServiceConsent, TheUsersHashedNameGrantsLastingConsentForEverything)
{
    consentFor(R"(["all"])");
    service_.start();
    // The test computes the hash itself, which matches because it runs as the same user and with
    // the same key as the service.
    const std::string me = orv::vek::security::hashed_user_name();
    EXPECT_EQ(success_flag(post("/v2/consent/grant", R"({"username":")" + me + R"("})")), true);
    const auto stored = records();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].type, "all");
    // The last date of the year 9999 stands for consent without an end.
    EXPECT_EQ(stored[0].expiration_date, boost::gregorian::date(9999, 12, 31));

    // Keeps the file's exact text, so that any later rewrite that changes it shows up.
    const std::string file = consentFile();
    std::string lower = me;
    for (char& c : lower) {
        // std::tolower is defined only for unsigned char values and EOF, so a plain char is
        // converted first.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // The hash is accepted in either letter case, and a repeated grant still answers true.
    for (const std::string& same : {me, lower}) {
        EXPECT_EQ(success_flag(post("/v2/consent/grant", R"({"username":")" + same + R"("})")), true) << same;
    }
    EXPECT_EQ(consentFile(), file) << "held consent is stored again";
    // The hash of another name and an empty name are both answered with false, not with an error
    // code.
    for (const std::string& other : {orv::vek::security::hashed_identity("someone else"), std::string()}) {
        EXPECT_EQ(success_flag(post("/v2/consent/grant", R"({"username":")" + other + R"("})")), false) << other;
    }
    // A body without the field is an error, unlike a name that does not match.
    EXPECT_EQ(failure_code(post("/v2/consent/grant", R"({"user":"x"})")), 801);
    EXPECT_TRUE(service_.waitForLog(R"(JSON field "username" not found)")) << service_.log();
}

TEST_F(ServiceConsent, TheGrantHashesWithTheIntegrityKeySetting)
{
    consentFor(R"(["all"])");
    // Changes the key for the service process only; the test itself goes on hashing with the
    // built-in key for now.
    service_.setEnvironment(orv::vek::config::integrity_key_variable, other_key);
    service_.start();
    const std::string builtIn = orv::vek::security::hashed_user_name();
    EXPECT_EQ(success_flag(post("/v2/consent/grant", R"({"username":")" + builtIn + R"("})")), false);
    // From here to the end of the test the same key holds in the test process too, so the next
    // hash agrees with the service's.
    const orv::test::ScopedEnvironment key(orv::vek::config::integrity_key_variable, std::string(other_key));
    const std::string keyed = orv::vek::security::hashed_user_name();
    EXPECT_NE(keyed, builtIn);
    EXPECT_EQ(success_flag(post("/v2/consent/grant", R"({"username":")" + keyed + R"("})")), true);
    // Only the second grant left a record; the one with the built-in hash stored nothing.
    EXPECT_EQ(records().size(), 1u);
}

// The constructor's setting asks for consent for "test-container" only. The grant for "all"
// therefore succeeds without a record, and the consent file is not even created.
TEST_F(ServiceConsent, AGrantWhileAllNeedsNoConsentStoresNothing)
{
    service_.start();
    const std::string me = orv::vek::security::hashed_user_name();
    EXPECT_EQ(success_flag(post("/v2/consent/grant", R"({"username":")" + me + R"("})")), true);
    EXPECT_FALSE(std::filesystem::exists(service_.dataFolder() / "orv_consent.json"));
}

// A shared-desktop agent in the session: its clipboard identification, directly and through the
// service's resolve request, and the service's lookup by user name through the agent's grant.
class AgentConsent : public ServiceConsent {
protected:
    // Starts the service before the agent, which has to register with it. Settings come first, as
    // the service is already running when the test body begins.
    void SetUp() override
    {
        consentFor(R"(["all"])");
        service_.setSetting("citrix", R"({"enabled":true,"register_interval":30,"inactive_counter":3})");
        service_.start();
        AgentProcess::Options options;
        // The agent needs the session's variables as well, because it reads the clipboard itself.
        options.environment = session_->variables();
        agent_ = std::make_unique<AgentProcess>(service_, "client", options);
        port_ = agent_->port();
        // The service can pass requests on only to an agent it knows, so the tests wait for the
        // registration. A failed ASSERT in SetUp keeps the test body from running.
        ASSERT_TRUE(service_.waitForLog("Registered new agent with port " + std::to_string(port_), 20s))
            << service_.log() << agent_->log();
    }

    // Goes straight to the agent's port. The body is built as a JSON value, so quotes in a
    // challenge are escaped and reach the agent unchanged.
    HttpsReply identify(const std::string& challenge, const std::string& path = "/v2/identification/clipboard") const
    {
        web::json::value body = web::json::value::object();
        body["challenge"] = web::json::value::string(challenge);
        return post(path, body.serialize(), page(), "application/json", port_);
    }

    // Belongs to the derived class and is destroyed before service_, so the agent ends while its
    // service is still there.
    std::unique_ptr<AgentProcess> agent_;
    int port_ = 0;
};

TEST_F(AgentConsent, TheAgentRecognisesItsSessionsClipboardOnce)
{
    {
        auto owner = clipboard.own("Agent-Code A1");
        EXPECT_EQ(success_flag(identify("agent-code a1")), true);
        EXPECT_EQ(clipboard.text(), "");
        // The owner object is still alive, so this false comes from the emptied clipboard and not
        // from a program that has gone.
        EXPECT_EQ(success_flag(identify("agent-code a1")), false) << "the clipboard was not emptied";
    }
    // Read from the service's data folder, although the agent took the request. The repeated
    // challenge added no second record.
    const auto stored = records();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].type, "all");
    EXPECT_EQ(stored[0].origin, origin);
    EXPECT_EQ(stored[0].expiration_date, boost::gregorian::date(9999, 12, 31));
    EXPECT_TRUE(agent_->waitForLog("Handled POST identification by clipboard")) << agent_->log();
}

TEST_F(AgentConsent, AChallengeIsComparedAsOneTextAndNothingElseRuns)
{
    const orv::test::TempFolder folder;
    const std::string marker = (folder / "made").string();
    // Leading blanks, quotes, a semicolon and a command substitution: a shell given this text
    // would create the marker file.
    const std::string challenge = "  Code B2 \"x\" ;touch " + marker + " $(touch " + marker + ")";
    {
        // A near miss first: one differing character gives false and leaves the clipboard as it
        // was.
        auto owner = clipboard.own("Code B3");
        EXPECT_EQ(success_flag(identify("Code B2")), false);
        EXPECT_EQ(clipboard.text(), "Code B3");
    }
    {
        // The whole text must match, blanks and quotes included. The longer path shows that the
        // route also takes whatever follows it.
        auto owner = clipboard.own(challenge);
        EXPECT_EQ(success_flag(identify(challenge, "/v2/identification/clipboard/deeper/path")), true);
        EXPECT_EQ(clipboard.text(), "");
    }
    // The marker is missing, so neither touch command was run, although the challenge was read and
    // compared.
    EXPECT_FALSE(std::filesystem::exists(marker));
    // The service itself has no identification route.
    EXPECT_EQ(post("/v2/identification/clipboard", R"({"challenge":"x"})").status, 404);
}

TEST_F(AgentConsent, TheServiceResolvesAClipboardCodeToTheAgent)
{
    auto owner = clipboard.own("Resolve-Code C4");
    // Sent to the service, not to the agent. The code is in another letter case than the
    // clipboard, and the service has to ask its agents to find the session that holds it.
    const HttpsReply reply = post("/v2/agent/resolve", R"({"challenge":"resolve-code c4"})");
    ASSERT_EQ(reply.status, 200) << reply.body;
    const auto list = reply.json().at("data");
    // Exactly one agent is registered, so its port identifies the entry.
    ASSERT_EQ(list.size(), 1u) << reply.body;
    EXPECT_EQ(list.at(0).at("port").as_integer(), port_);
    EXPECT_EQ(clipboard.text(), "");
    // Resolving the code also leaves a consent record, as a direct identification does.
    EXPECT_EQ(records().size(), 1u);
}

TEST_F(AgentConsent, TheServiceFindsTheUsersAgentThroughItsGrant)
{
    // The service passes the hashed name on, and the agent that runs as this user accepts it.
    const std::string me = orv::vek::security::hashed_user_name();
    const HttpsReply reply = post("/v2/agent", R"({"username":")" + me + R"("})");
    ASSERT_EQ(reply.status, 200) << reply.body;
    const auto list = reply.json().at("data");
    ASSERT_EQ(list.size(), 1u) << reply.body;
    EXPECT_EQ(list.at(0).at("port").as_integer(), port_);
    // The agent's log shows that the match was made by its grant route and not by the service
    // alone.
    EXPECT_TRUE(agent_->waitForLog("Handled POST Grant implicit consent")) << agent_->log();
    const auto stored = records();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].type, "all");
    // The record carries the page's origin, although the agent was asked by the service and not by
    // the page.
    EXPECT_EQ(stored[0].origin, origin);
}

}  // namespace
