// Requests forwarded by the running service to its agents, seen by recording agents in the test
// process that the real VekAgent registers.
#include "RecordingAgent.hpp"

#include "vek/plugin/agent/AgentsPlugin.hpp"
#include "vek/security/HashedIdentity.hpp"

#include "framework/memory/ByteBuffer.hpp"
#include "support/AgentProcess.hpp"
#include "support/ChildProcess.hpp"
#include "support/HttpsClient.hpp"
#include "support/ServiceProcess.hpp"
#include "support/TestCrypto.hpp"

#include <gtest/gtest.h>

#include <openssl/pem.h>
#include <openssl/x509.h>

namespace {

using orv::test::HttpsClient;
using orv::test::HttpsReply;
using orv::test::RecordingAgent;
using orv::test::ServiceProcess;
using orv::vek::agent::agent_type_t;

// Sent by post() with each request, and compared with what the agent receives to show that the
// page's origin is forwarded.
constexpr char origin[] = "https://page.example";
// The boundary named here has to match the `--XyZ` delimiters in multipart_body.
constexpr char multipart_type[] = "multipart/form-data; boundary=XyZ";
// The explicit length 5 keeps the part's leading zero byte; built from the bare literal, the
// string would end there and be empty. The part is the bytes 00 FF 0D 0A 01, so a forwarder that
// treats the body as C text, as UTF-8 or as lines would change it.
const std::string multipart_body = std::string("--XyZ\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\n") +
                                   std::string("\x00\xFF\r\n\x01", 5) + "\r\n--XyZ--\r\n";

// Gives each test a service process of its own with one registered agent of each type. A test sets
// an agent's answer, sends a request through the service, then looks at what the agent recorded.
// Derived fixtures change the service's settings through configure().
class ForwardingToAgents : public ::testing::Test {
protected:
    // Settings of the service before it starts.
    virtual void configure() {}

    // The order matters: settings go in before the service starts, and the agents come after it
    // because they register with the running service. A failed assertion here keeps the test body
    // from running and prints the service's log.
    void SetUp() override
    {
        // Values are JSON text, so a string carries its own quotes, while a number such as the
        // `timeout` further down is written plainly as 1.
        service_.setSetting("log_level", "\"debug\"");
        configure();
        service_.start();
        normal_ = std::make_unique<RecordingAgent>(service_, agent_type_t::service);
        shared_ = std::make_unique<RecordingAgent>(service_, agent_type_t::citrix);
        // A constructed agent is not yet a registered one, and a request sent before the service
        // knows it would have no agent to go to.
        ASSERT_TRUE(normal_->waitUntilRegistered()) << service_.log();
        ASSERT_TRUE(shared_->waitUntilRegistered()) << service_.log();
    }

    // Ends the agents while the service is still running. It also runs after a failed SetUp(),
    // where an agent may not exist yet; resetting an empty pointer does nothing.
    void TearDown() override
    {
        normal_.reset();
        shared_.reset();
    }

    HttpsClient client() const { return HttpsClient(service_.port(), service_.certificatePem()); }

    // The headers are taken by value, so the added Origin does not reach the caller's list.
    HttpsReply post(const std::string& path, const std::string& body, const std::string& contentType,
                    orv::test::HeaderList headers = {}) const
    {
        headers.emplace_back("Origin", origin);
        return client().request("POST", path, headers, body, contentType);
    }

    // The port in the path picks the agent, and the rest is what the agent sees behind `/v2`. With
    // port 41000, `/beid/verify?x=1` is requested as `/v2/agent/41000/beid/verify?x=1` and arrives
    // as `/v2/beid/verify?x=1`.
    std::string sharedPath(const std::string& rest) const
    {
        return "/v2/agent/" + std::to_string(shared_->port()) + rest;
    }

    // Base64 of the text encrypted for the service certificate, as a page sends a PIN.
    std::string encryptedForService(const std::string& plain) const
    {
        // Held in a local because BIO_new_mem_buf reads from this buffer without copying it, so
        // the text must live until the certificate is parsed.
        const std::string pem = service_.certificatePem();
        BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
        X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
        BIO_free(bio);
        // X509_get_pubkey hands out a reference of its own, which keeps the key usable after the
        // certificate is freed on the next line.
        const orv::test::TestKey key(X509_get_pubkey(certificate));
        X509_free(certificate);
        const orv::test::Bytes cipher = orv::test::encryptWithOpensslProgram(key.get(), plain);
        return framework::memory::ByteBuffer(cipher.begin(), cipher.end()).toBase64String();
    }

    // A forwarded body can differ in length from the one the page sent, for instance when an
    // encrypted PIN shrinks to four digits, so the length must describe the new body. A
    // Transfer-Encoding beside it would be a second, conflicting way to frame the message.
    static void expectLengthOfBody(const RecordingAgent::Request& request)
    {
        // Checked with ASSERT so that the at() below is not reached, and does not throw, when the
        // header is missing.
        ASSERT_EQ(request.headers.count("content-length"), 1u) << request.target;
        EXPECT_EQ(request.headers.at("content-length"), std::to_string(request.body.size())) << request.target;
        EXPECT_EQ(request.headers.count("transfer-encoding"), 0u);
    }

    // Declared before the agents, so it is destroyed after them.
    ServiceProcess service_{ORV_VEK_SERVICE_PATH};
    std::unique_ptr<RecordingAgent> normal_;
    std::unique_ptr<RecordingAgent> shared_;
};

// The dialog's `type` from the JSON body becomes the last part of the agent's path, and the query
// is carried over: `/v2/agent/service?lang=nl` with type `pin-dialog` arrives as
// `/v2/service/pin-dialog?lang=nl`.
TEST_F(ForwardingToAgents, DialogRequestReachesItsRouteWithTheCallersHeaders)
{
    normal_->answerWith({200, {}, R"({"success":true,"data":{"flag":false}})"});
    const std::string body = R"({"title":"T","type":"pin-dialog","text":"PIN?"})";
    // Keep-Alive and TE concern a single connection, so they must stop at the service, while
    // X-Custom is meant for the final receiver and has to pass.
    const HttpsReply reply = post("/v2/agent/service?lang=nl", body, "application/json",
                                  {{"X-Custom", "kept"}, {"Keep-Alive", "timeout=5"}, {"TE", "trailers"}});
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.body, R"({"success":true,"data":{"flag":false}})");

    const auto requests = normal_->requests();
    // Exactly one, so a request that was sent twice would fail here too.
    ASSERT_EQ(requests.size(), 1u);
    const auto& received = requests.front();
    EXPECT_EQ(received.method, "POST");
    EXPECT_EQ(received.target, "/v2/service/pin-dialog?lang=nl");
    EXPECT_EQ(received.headers.at("x-custom"), "kept");
    EXPECT_EQ(received.headers.at("origin"), origin);
    EXPECT_EQ(received.headers.count("keep-alive"), 0u);
    EXPECT_EQ(received.headers.count("te"), 0u);
    // Compared as parsed JSON, so a different spacing or order of fields after forwarding does not
    // matter.
    EXPECT_EQ(web::json::value::parse(received.body), web::json::value::parse(body));
    expectLengthOfBody(received);
    EXPECT_TRUE(shared_->requests().empty());
}

TEST_F(ForwardingToAgents, OtherBodiesReachTheServiceRouteAsBytes)
{
    // The first body names a dialog type, but its content type carries a charset parameter. It is
    // therefore treated like the other two: sent to `/v2/service` without a dialog name, and byte
    // for byte.
    const struct {
        const char* contentType;
        std::string body;
    } cases[] = {
        {"application/json; charset=utf-8", R"({"type":"pin-dialog"})"},
        {multipart_type, multipart_body},
        {"text/plain", "plain text"},
    };
    for (const auto& c : cases) {
        const HttpsReply reply = post("/v2/agent/service", c.body, c.contentType);
        EXPECT_EQ(reply.status, 200) << c.contentType;
        // The agent keeps the requests of the earlier cases, so the newest one is at the back.
        const auto received = normal_->requests().back();
        EXPECT_EQ(received.target, "/v2/service") << c.contentType;
        EXPECT_EQ(received.body, c.body) << c.contentType;
        EXPECT_EQ(received.headers.at("content-type"), c.contentType);
        expectLengthOfBody(received);
    }
}

TEST_F(ForwardingToAgents, PortRouteDecryptsPinsAndKeepsOtherBytes)
{
    // Two places hold an encrypted PIN, the `pin` field and the X-Encrypted-Pin header. The agent
    // must get both in plain form under the same names, with `reader` and the query unchanged.
    const HttpsReply json = post(sharedPath("/beid/verify?x=1"),
                                 R"({"pin":")" + encryptedForService("1234") + R"(","reader":"r"})",
                                 "application/json", {{"X-Encrypted-Pin", encryptedForService("5678")}});
    EXPECT_EQ(json.status, 200) << json.body;
    auto received = shared_->requests().back();
    EXPECT_EQ(received.target, "/v2/beid/verify?x=1");
    EXPECT_EQ(received.headers.at("x-encrypted-pin"), "5678");
    const auto body = web::json::value::parse(received.body);
    EXPECT_EQ(body.at("pin").as_string(), "1234");
    EXPECT_EQ(body.at("reader").as_string(), "r");
    expectLengthOfBody(received);

    // A body that is not JSON has no field to decrypt and must arrive with its zero byte and line
    // ends intact.
    const HttpsReply multipart = post(sharedPath("/files"), multipart_body, multipart_type);
    EXPECT_EQ(multipart.status, 200);
    received = shared_->requests().back();
    EXPECT_EQ(received.body, multipart_body);
    EXPECT_EQ(received.headers.at("content-type"), multipart_type);
    expectLengthOfBody(received);

    // A header that is not Base64 stops the request before the agent.
    const auto before = shared_->requests().size();
    // The percent sign is outside the Base64 alphabet, so decoding fails before anything can be
    // decrypted. The page gets 412 and the agent's count of requests stays the same.
    const HttpsReply bad = post(sharedPath("/x"), "{}", "application/json", {{"X-Encrypted-Pin", "%%%"}});
    EXPECT_EQ(bad.status, 412);
    EXPECT_EQ(shared_->requests().size(), before);
}

TEST_F(ForwardingToAgents, TheAgentsOwnAddressInTheAnswerBecomesTheServices)
{
    const std::string own = "https://localhost:" + std::to_string(shared_->port());
    const struct {
        std::string allowed;
        std::string relayed;
    } cases[] = {
        {own, "https://localhost:" + std::to_string(service_.port())},
        {own + "/", "https://localhost:" + std::to_string(service_.port())},
        {"HTTPS://LOCALHOST:" + std::to_string(shared_->port()), "https://localhost:" + std::to_string(service_.port())},
        {"https://page.example", "https://page.example"},
    };
    for (const auto& c : cases) {
        // Status 201 and X-Agent show that the rest of the answer is relayed as it is, since
        // neither would come from a default reply.
        shared_->answerWith({201, {{"Access-Control-Allow-Origin", c.allowed}, {"X-Agent", "a"}}, "{}"});
        const HttpsReply reply = client().request("GET", sharedPath("/info"), {{"Origin", origin}});
        EXPECT_EQ(reply.status, 201);
        EXPECT_EQ(reply.header("Access-Control-Allow-Origin"), c.relayed) << c.allowed;
        EXPECT_EQ(reply.header("X-Agent"), "a");
    }
}

TEST_F(ForwardingToAgents, ALateAnswerIsStillRelayed)
{
    // The answer is held back for 1.5 seconds, with no time-out in the settings or in the dialog's
    // body.
    normal_->answerWith({200, {}, R"({"success":true,"data":{"value":"late"}})", std::chrono::milliseconds(1500)});
    const HttpsReply reply = post("/v2/agent/service", R"({"type":"input-dialog"})", "application/json");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.json().at("data").at("value").as_string(), "late");
}

// A shared-desktop page finds its agent by a clipboard code: the agents are asked in the order
// they registered, each for up to half a second. The second agent is another user's, in a
// process of its own (one user has one agent of a type).
class ResolvingAgents : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The second agent has to run under another uid, which takes root and setpriv. Skipping in
        // SetUp() also skips the test body.
        if (::geteuid() != 0 || !std::filesystem::exists("/usr/bin/setpriv")) {
            GTEST_SKIP() << "needs root and setpriv";
        }
        service_.setSetting("log_level", "\"debug\"");
        service_.start();
        // This agent must be registered before startSecond() is called, because the tests depend
        // on it being asked first.
        first_ = std::make_unique<RecordingAgent>(service_, agent_type_t::citrix);
        ASSERT_TRUE(first_->waitUntilRegistered()) << service_.log();
        orv::test::open_settings_to_other_users(service_);
    }

    // The other user's agent, registered after the first.
    void startSecond(const std::string& answer)
    {
        // The child's home, data, configuration and temporary folders all lie under this one, so
        // that it does not use those of the user running the tests.
        const std::filesystem::path own = orv::test::folder_of_other_user(service_);
        orv::test::ChildProcess::Options options;
        options.environment = orv::test::environment_with({{"HOME", own.string()},
                                                           {"XDG_DATA_HOME", (own / "data").string()},
                                                           {"XDG_CONFIG_HOME", (own / "config").string()},
                                                           {"TMPDIR", (own / "tmp").string()}});
        options.discardStderr = true;
        // setpriv changes the uid and gid, drops the supplementary groups and then becomes the
        // recording agent, so the agent and its listening socket belong to uid 65534.
        second_ = std::make_unique<orv::test::ChildProcess>(
            std::vector<std::string>{"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                     ORV_RECORDING_AGENT, service_.programData().string(),
                                     service_.dataFolder().string(), std::to_string(service_.port()), "citrix",
                                     "200", answer, "0"},
            options);
        // The child reports its port first, as in `port 41000`; skipping the five characters of
        // `port ` leaves the number. Without a line in 20 seconds the value is empty and the
        // assertion fails before it is read.
        const auto line = second_->readLine(std::chrono::seconds(20));
        ASSERT_TRUE(line && line->rfind("port ", 0) == 0) << line.value_or("<nothing>");
        secondPort_ = std::stoi(line->substr(5));
        // The child's own line only tells its port. The service's log tells when it has registered
        // the agent, and resolve() must not be called sooner.
        ASSERT_TRUE(service_.waitForLog("Registered new agent with port " + std::to_string(secondPort_),
                                        std::chrono::seconds(20)))
            << service_.log();
    }

    HttpsReply resolve() const
    {
        return HttpsClient(service_.port(), service_.certificatePem())
            .request("POST", "/v2/agent/resolve", {{"Origin", origin}}, R"({"code":"Ab-12"})");
    }

    ServiceProcess service_{ORV_VEK_SERVICE_PATH};
    std::unique_ptr<RecordingAgent> first_;
    std::unique_ptr<orv::test::ChildProcess> second_;
    // Stays 0 until startSecond() has read the child's port.
    int secondPort_ = 0;
};

TEST_F(ResolvingAgents, ASilentFirstAgentIsPassedOverForAConfirmingSecond)
{
    // The first agent answers only after the service has stopped waiting for it.
    first_->answerWith({200, {}, R"({"success":true,"data":true})",
                        orv::vek::agent::agent_confirmation_timeout + std::chrono::milliseconds(1000)});
    startSecond(R"({"success":true,"data":true})");
    const HttpsReply reply = resolve();
    ASSERT_EQ(reply.status, 200) << reply.body;
    const auto list = reply.json().at("data");
    // The silent agent must not appear in the list beside the one that confirmed.
    ASSERT_EQ(list.size(), 1u) << reply.body;
    EXPECT_EQ(list.at(0).at("port").as_integer(), secondPort_);
    // The challenge is what an agent identifies itself with when it registers again, so a page
    // must not see it.
    EXPECT_FALSE(list.at(0).has_field("challenge"));
    // The child prints a line for a request it receives, which is how this process learns that the
    // second agent was asked.
    EXPECT_EQ(second_->readLine(std::chrono::seconds(5)), "request /v2/identification/clipboard");
    // One recorded request shows that the first agent was really asked and then passed over,
    // rather than left out.
    ASSERT_EQ(first_->requests().size(), 1u);
    EXPECT_EQ(first_->requests().front().body, R"({"code":"Ab-12"})");
}

TEST_F(ResolvingAgents, AFirstAgentsOwnRefusalEndsTheSearch)
{
    first_->answerWith({412, {}, R"({"success":false,"code":402})"});
    startSecond(R"({"success":true,"data":true})");
    const HttpsReply reply = resolve();
    // The code 402 is the agent's own, so the service passes it on to the page and asks nobody
    // else.
    EXPECT_EQ(reply.status, 412);
    EXPECT_EQ(reply.json().at("code").as_integer(), 402) << reply.body;
    // The second agent was not asked.
    EXPECT_FALSE(second_->readLine(std::chrono::milliseconds(500)));

    // A refusal without a code of its own (500) lets the next agent answer.
    first_->answerWith({200, {}, R"({"success":true,"data":false})"});
    const HttpsReply next = resolve();
    ASSERT_EQ(next.status, 200) << next.body;
    EXPECT_EQ(next.json().at("data").at(0).at("port").as_integer(), secondPort_);
}

class ForwardingWithAShortTimeout : public ForwardingToAgents {
protected:
    // SetUp() calls this before the service starts, so the limit of one second is in force for
    // both agents.
    void configure() override { service_.setSetting("timeout", "1"); }
};

// The configured time-out bounds a forwarded request; a dialog's own time-out comes on top.
TEST_F(ForwardingWithAShortTimeout, ADialogIsAwaitedForItsOwnTimeOutToo)
{
    // The delay of 2.5 seconds lies between the two limits. The dialog with a time-out of 5 may
    // take 1 + 5 = 6 seconds and succeeds; the one without is cut off after 1 second and becomes
    // 412.
    normal_->answerWith({200, {}, R"({"success":true,"data":{"flag":true}})", std::chrono::milliseconds(2500)});
    const HttpsReply dialog = post("/v2/agent/service", R"({"type":"message-dialog","timeout":5})", "application/json");
    EXPECT_EQ(dialog.status, 200) << dialog.body;
    const HttpsReply other = post("/v2/agent/service", R"({"type":"message-dialog"})", "application/json");
    EXPECT_EQ(other.status, 412) << other.body;
}

class LookupWithConsent : public ForwardingToAgents {
protected:
    void configure() override { service_.setSetting("consent", R"({"enabled":true})"); }
};

// With consent on, a page's lookup of its agent asks that agent to grant consent first.
TEST_F(LookupWithConsent, TheAgentGrantsOrRefusesTheLookup)
{
    // The page names the user by the hash of the user name; the agents run as this same user, so
    // the hash finds them.
    const std::string body = R"({"username":")" + orv::vek::security::hashed_user_name() + R"(","title":"t"})";
    shared_->answerWith({200, {}, R"({"success":true,"data":true})"});
    const HttpsReply granted = post("/v2/agent", body, "application/json", {{"X-Authentication-Token", "tok"}});
    ASSERT_EQ(granted.status, 200) << granted.body;
    EXPECT_EQ(granted.json().at("data").at(0).at("port").as_integer(), shared_->port());
    // The consent request carries the page's token and its whole body, so the agent can tell what
    // it is asked to grant.
    const auto asked = shared_->requests().back();
    EXPECT_EQ(asked.target, "/v2/consent/grant");
    EXPECT_EQ(asked.headers.at("x-authentication-token"), "tok");
    EXPECT_EQ(web::json::value::parse(asked.body), web::json::value::parse(body));

    // Every refusal reaches the page as 412, and only the code differs. A plain `data:false` has
    // no code and gets 500, the agent's own 402 is kept, and an HTTP status of 500 refuses even
    // though its body says yes.
    const struct {
        int status;
        const char* answer;
        int code;
    } refusals[] = {
        {200, R"({"success":true,"data":false})", 500},
        {412, R"({"success":false,"code":402})", 402},
        {500, R"({"success":true,"data":true})", 500},
    };
    for (const auto& r : refusals) {
        shared_->answerWith({r.status, {}, r.answer});
        const HttpsReply refused = post("/v2/agent", body, "application/json");
        EXPECT_EQ(refused.status, 412) << r.answer;
        EXPECT_EQ(refused.json().at("code").as_integer(), r.code) << r.answer;
    }
}

TEST(AgentAnswers, EvaluatedAsConfirmationAndCode)
{
    using orv::vek::agent::evaluate_agent_answer;
    // Confirmation needs status 200 together with `success` and `data` both true; a missing `data`
    // counts as no. The code is 500 unless the answer brings its own, even when confirmed, and a
    // fraction is cut off: 402.7 gives 402. An empty body with status 404 is a refusal, not an
    // error.
    const struct {
        int status;
        const char* body;
        bool confirmed;
        unsigned int code;
    } cases[] = {
        {200, R"({"success":true,"data":true})", true, 500},
        {200, R"({"success":true,"data":false})", false, 500},
        {200, R"({"success":true})", false, 500},
        {412, R"({"success":false,"code":402})", false, 402},
        {412, R"({"success":false,"code":402.7})", false, 402},
        {412, R"({"success":false})", false, 500},
        {500, R"({"success":true,"data":true})", false, 500},
        {404, "", false, 500},
    };
    for (const auto& c : cases) {
        const auto result = evaluate_agent_answer(c.status, c.body, "confirm");
        EXPECT_EQ(result.confirmed, c.confirmed) << c.status << " " << c.body;
        EXPECT_EQ(result.code, c.code) << c.status << " " << c.body;
    }
    // A field of the wrong type is not read as a refusal: text for `success`, or the number 1 for
    // `data`, raises a JSON exception.
    EXPECT_THROW(evaluate_agent_answer(200, R"({"success":"yes"})", "confirm"), web::json::json_exception);
    EXPECT_THROW(evaluate_agent_answer(200, R"({"success":true,"data":1})", "confirm"), web::json::json_exception);
}

}  // namespace
