// The dialog client: in an agent it starts the dialog process; in the service it posts to its own
// v2/agent/service route, played here by a stand-in listener that answers as each case needs.
#include "vek/dialog/VekDialog.hpp"

#include "framework/memory/ByteBuffer.hpp"
#include "vek/config/VekConfig.hpp"
#include "vek/rest/HttpRequest.hpp"
#include "vek/rest/TlsIdentity.hpp"
#include "vek/rest/VekRestListener.hpp"
#include "vek/rest/VekRestUtils.hpp"

#include "support/Elapsed.hpp"
#include "support/HttpsRig.hpp"
#include "support/ListenerTls.hpp"
#include "support/FakeProgramCalls.hpp"
#include "support/LogRecorder.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TempFolder.hpp"
#include "support/WaitUntil.hpp"

#include <cpprest/http_msg.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace logging = framework::logging;
namespace rest = orv::vek::rest;
using namespace std::chrono_literals;
using orv::vek::config::run_mode_t;
using orv::vek::config::VekConfig;
using orv::vek::dialog::send_request;
using orv::vek::dialog::show_message_dialog;
using web::json::value;

// What the stand-in answers, after how long.
struct Answer {
    // The defaults form a successful answer with a true flag, so a case sets only what differs.
    unsigned short status = 200;
    std::string contentType = "application/json";
    std::string body = R"({"success":true,"data":{"flag":true}})";
    std::chrono::milliseconds delay{0};
};

// Holds what both roads need: a fake program whose calls are recorded, and a listener that is
// opened only on request. The tests choose the road through the run mode given to config(), then
// compare the result, the recorded calls, the received requests and the log.
class DialogClient : public ::testing::Test {
protected:
    // Declared first, because the members below take paths inside it.
    orv::test::TempFolder folder;
    orv::test::ScopedEnvironment configHome{"XDG_CONFIG_HOME", (folder / "config").string()};
    orv::test::FakeProgramCalls calls{folder / "calls"};
    orv::test::HttpsRig rig;
    orv::test::LogRecorder log;
    // Read anew by each config() call, so a test can change it between calls.
    int configTimeout = 60;
    // Set between requests, not during one, since serve() reads it on the listener's thread and
    // partly outside the mutex.
    Answer answer;
    std::mutex mutex;
    std::vector<value> received;
    std::condition_variable ended;
    bool ending = false;
    // Stays empty until openStandIn(), which lets a case run with nothing listening.
    std::optional<rest::RestListener> standIn;

    DialogClient() { orv::test::serve_rig_certificate(rig); }
    ~DialogClient() override
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Set under the mutex, so serve() cannot check the flag, miss the notification and
            // then sleep out its delay. Handlers are released before the listener is closed below,
            // which would otherwise meet one still waiting.
            ending = true;
        }
        ended.notify_all();
        standIn.reset();
    }

    // Port 0 stands for the rig's port. A caller inside rig.open() passes the port itself, because
    // it is being handed out just then.
    VekConfig config(run_mode_t mode, int port = 0) const
    {
        VekConfig result("https://localhost", port ? port : rig.port(), configTimeout, "uid",
                         (folder / "data").string(), (folder / "cards").string());
        // The mode picks the road: client and service start the dialog process, server posts to
        // the route.
        result.run_mode = mode;
        result.setExecPath(ORV_FAKE_VEK_SERVICE);
        return result;
    }

    // The agent's route of the service, answering `answer`.
    void openStandIn()
    {
        standIn.emplace(rig.open([this](int port) {
            const VekConfig c = config(run_mode_t::server, port);
            return rest::make_exact_path_listener(c, rest::make_uri(c, "agent/service"), {"POST"},
                                                  [this](web::http::http_request request) { serve(request); });
        }));
    }

    void serve(web::http::http_request request)
    {
        const rest::HttpRequest record(request);
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Recorded before the delay, so a test can tell that a request has arrived while its
            // answer is still outstanding.
            received.push_back(record.jsonBody());
        }
        {
            // The user taking their time; the end of the test cuts it short.
            std::unique_lock<std::mutex> lock(mutex);
            // The wait gives up the mutex, so requests() can be called meanwhile. A delay of zero
            // goes on at once.
            ended.wait_for(lock, answer.delay, [this] { return ending; });
        }
        web::http::http_response response(answer.status);
        response.set_body(answer.body, answer.contentType);
        rest::send_response(request, response);
    }

    std::vector<value> requests()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return received;
    }

    bool logged(logging::log_level_t level, const std::string& text) const { return log.contains(level, text); }
};

TEST_F(DialogClient, AnAgentShowsTheMessageBoxInADialogProcessWithTheRequestAsUpperCaseHex)
{
    // Opened although no agent should use it: the check at the end shows that nothing was posted.
    openStandIn();
    const struct {
        const char* title;
        const char* exitCode;
        unsigned timeout;
        bool flag;
        // An empty title is left out of the request, while a time-out of 0 is written. Exit code 0
        // gives true and 1 gives false.
        const char* request;
    } cases[] = {
        {"Hinweis «neu»", "0", 30, true, R"({"text":"Datei gespeichert","timeout":30,"title":"Hinweis «neu»"})"},
        {"", "1", 0, false, R"({"text":"Datei gespeichert","timeout":0})"},
    };
    for (const auto& c : cases) {
        for (const run_mode_t mode : {run_mode_t::client, run_mode_t::service}) {
            SCOPED_TRACE(std::string(c.title) + " " + std::to_string(static_cast<int>(mode)));
            calls.clear();
            // The started program inherits the environment and reads from it how it has to end.
            orv::test::ScopedEnvironment exitCode("ORV_FAKE_EXIT_CODE", std::string(c.exitCode));
            EXPECT_EQ(show_message_dialog(config(mode), c.title, "Datei gespeichert", c.timeout), c.flag);
            const auto lines = calls.lines();
            ASSERT_EQ(lines.size(), 1u);
            // Must hold before going on, because the hex is cut off right behind this prefix.
            ASSERT_EQ(lines[0].rfind("messagedialog ", 0), 0u) << lines[0];
            const std::string hex = lines[0].substr(std::string("messagedialog ").size());
            // Decoding accepts either case but encoding writes upper case, so the text survives
            // the round trip only if it was upper case already.
            EXPECT_EQ(hex, framework::memory::ByteBuffer::fromHexString(hex).toHexString()) << "not upper case";
            const auto bytes = framework::memory::ByteBuffer::fromHexString(hex);
            // Compared as parsed JSON, so the order of the keys does not matter.
            EXPECT_EQ(value::parse(std::string(bytes.begin(), bytes.end())), value::parse(c.request));
        }
    }
    EXPECT_TRUE(requests().empty()) << "an agent asked over HTTP";
}

TEST_F(DialogClient, AnAgentWithoutItsProgramAnswersFalse)
{
    VekConfig agent = config(run_mode_t::service);
    agent.setExecPath((folder / "missing").string());
    // A missing program gives false and an error in the log, not an exception. The PIN dialog
    // raises in the same situation.
    EXPECT_FALSE(show_message_dialog(agent, "t", "x", 5));
    EXPECT_TRUE(logged(logging::error, "ORV executable not found"));
}

TEST_F(DialogClient, TheServicePostsAMessageDialogRequestToItsAgentRoute)
{
    openStandIn();
    EXPECT_TRUE(show_message_dialog(config(run_mode_t::server), "", "Text «x»", 0));
    ASSERT_EQ(requests().size(), 1u);
    // The type is added on the way and the empty title is dropped.
    EXPECT_EQ(requests()[0], value::parse(R"({"text":"Text «x»","timeout":0,"type":"message-dialog"})"));
    EXPECT_TRUE(logged(logging::debug, "Sending request to https://localhost:" + std::to_string(rig.port()) +
                                           "/v2/agent/service with body "));
    // In the service no dialog process is started; that is left to whoever answers the route.
    EXPECT_TRUE(calls.lines().empty());

    // A type already given stays.
    answer.body = R"({"success":true,"data":{"flag":true,"value":"1234"}})";
    // The time-out is a separate argument here. It limits the wait and need not stand in the JSON.
    const auto pin = send_request(config(run_mode_t::server), value::parse(R"({"type":"pin-dialog","title":"t"})"), 5);
    EXPECT_EQ(pin, std::make_pair(true, std::string("1234")));
    EXPECT_EQ(requests().back().at("type").as_string(), "pin-dialog");
}

// A missing flag counts as false and a missing value as empty, so {"value":"nur Text"} gives false
// with that text. Reported failures and error statuses are warnings. An answer that cannot be read
// is an error: wrong content type, broken JSON, no "success", or a flag that is not a boolean.
TEST_F(DialogClient, TheAnswerOfTheAgentRouteGivesTheResultOrIsLoggedAsAFailure)
{
    openStandIn();
    const struct {
        unsigned short status;
        const char* contentType;
        const char* body;
        std::pair<bool, std::string> result;
        // The failure lines expected in the log; an empty list means that none may appear.
        std::vector<std::pair<logging::log_level_t, std::string>> lines;
    } cases[] = {
        {200, "application/json", R"({"success":true,"data":{"flag":true,"value":"Ja"}})", {true, "Ja"}, {}},
        {200, "application/json", R"({"success":true,"data":{"value":"nur Text"}})", {false, "nur Text"}, {}},
        {200, "application/json", R"({"success":true})", {false, ""}, {}},
        {200, "application/json", R"({"success":true,"data":true})", {false, ""}, {}},
        {200, "application/json", R"({"success":false,"code":500})", {false, ""},
         {{logging::warning, "Failed to get the dialog, got failed response from the server"}}},
        {404, "application/json", R"({"success":true,"data":{"flag":true}})", {false, ""},
         {{logging::warning, "Failed to get the dialog 404"},
          {logging::warning, "Failed to get the dialog, no response received"}}},
        {200, "text/plain", R"({"success":true,"data":{"flag":true}})", {false, ""},
         {{logging::error, "Failed to retrieve the service request with body "}}},
        {200, "application/json", "not json", {false, ""},
         {{logging::error, "Failed to retrieve the service request with body "}}},
        {200, "application/json", R"({"data":{"flag":true}})", {false, ""},
         {{logging::error, "Failed to retrieve the service request with body "}}},
        {200, "application/json", R"({"success":true,"data":{"flag":"yes"}})", {false, ""},
         {{logging::error, "Failed to retrieve the service request with body "}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.contentType + " " + c.body);
        // Drops the lines of the case before, since the count below covers the whole log.
        log.clear();
        answer.status = c.status;
        answer.contentType = c.contentType;
        answer.body = c.body;
        EXPECT_EQ(send_request(config(run_mode_t::server), value::parse(R"({"title":"t","type":"message-dialog"})"), 5),
                  c.result);
        for (const auto& [level, line] : c.lines) {
            EXPECT_TRUE(logged(level, line)) << line;
        }
        // The exact count also catches a failure line that was not expected. For status 404 it is
        // two, for a successful answer none.
        EXPECT_EQ(log.linesStartingWith("Failed to ").size(), c.lines.size());
    }
}

TEST_F(DialogClient, WithoutAnAgentRouteOrWithAnotherCertificateTheAnswerIsFalse)
{
    // Nothing listens on the port.
    EXPECT_FALSE(show_message_dialog(config(run_mode_t::server), "t", "x", 5));
    EXPECT_TRUE(logged(logging::error, "Failed to retrieve the service request with body "));

    // The route presents a certificate other than the one bound to the port.
    openStandIn();
    const auto other = rig.issueCertificate();
    // Replaces the rig's certificate for the port. The certificate is captured by value because
    // the source stays set after this test's locals are gone.
    rest::set_tls_identity_source([other](const std::string&, int) -> std::optional<rest::TlsIdentity> {
        return rest::TlsIdentity{other.certificatePem, other.privateKeyPem};
    });
    // The first half logged the same text, so without this the check below would pass on the old
    // line.
    log.clear();
    EXPECT_FALSE(show_message_dialog(config(run_mode_t::server), "t", "x", 5));
    EXPECT_TRUE(logged(logging::error, "Failed to retrieve the service request with body "));
    // The connection fails before any request is sent, so the handler does not run.
    EXPECT_TRUE(requests().empty());
}

// The client waits for the dialog's time-out plus the configured one, here 1 s + 1 s = 2 s. An
// answer after 1.5 s is in time although the dialog's own second is over; one after 3.5 s is too
// late.
TEST_F(DialogClient, AnAnswerInTheDialogsLastSecondArrivesOneLaterDoesNot)
{
    openStandIn();
    configTimeout = 1;
    // Dialog time-out 1 s and the configuration's 1 s: the client waits 2 s.
    answer.delay = 1500ms;
    EXPECT_TRUE(show_message_dialog(config(run_mode_t::server), "t", "x", 1));

    answer.delay = 3500ms;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(show_message_dialog(config(run_mode_t::server), "t", "x", 1));
    // At least 2 s shows that the full wait was granted, and less than 3.5 s that the client gave
    // up by itself before the answer came.
    EXPECT_GE(orv::test::since(start), 2s);
    EXPECT_LT(orv::test::since(start), 3500ms);
    EXPECT_TRUE(logged(logging::error, "Failed to retrieve the service request with body "));
}

TEST_F(DialogClient, ADialogWithoutTimeOutIsWaitedForUntilAnswered)
{
    openStandIn();
    configTimeout = 1;
    answer.delay = 2500ms;
    // With 0 the configured second must not be applied either: a wait of 0 s + 1 s would end
    // before the answer at 2.5 s.
    EXPECT_TRUE(show_message_dialog(config(run_mode_t::server), "t", "x", 0));
}

TEST_F(DialogClient, ADialogWithoutTimeOutEndsWhenTheServiceStops)
{
    openStandIn();
    answer.delay = 3s;
    // Runs on its own thread, because the call blocks until the dialog is answered or serving
    // stops.
    auto waiting = std::async(std::launch::async, [&] { return show_message_dialog(config(run_mode_t::server), "t", "x", 0); });
    // Serving may stop only once the request has arrived; otherwise the test would not cover a
    // wait in progress.
    ASSERT_TRUE(orv::test::waitUntil([&] { return !requests().empty(); }));
    const auto start = std::chrono::steady_clock::now();
    rest::stop_serving(100ms);
    EXPECT_FALSE(waiting.get());
    // The answer would take 3 s, so an end within 2 s comes from the stop and not from the answer.
    EXPECT_LT(orv::test::since(start), 2s);
}

}  // namespace
