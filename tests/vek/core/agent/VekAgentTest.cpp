// The agent's registration loop against a scripted service listener in the test process.
#include "vek/core/agent/VekAgent.hpp"

#include "vek/config/VekConfig.hpp"
#include "vek/core/agent/AgentSerializer.hpp"
#include "vek/rest/TlsIdentity.hpp"
#include "vek/rest/VekRestListener.hpp"
#include "vek/rest/VekRestUtils.hpp"

#include "support/HttpsRig.hpp"
#include "support/LogRecorder.hpp"
#include "support/TempFolder.hpp"
#include "support/WaitUntil.hpp"

#include <cpprest/http_msg.h>
#include <gtest/gtest.h>

#include <deque>
#include <mutex>

namespace {

namespace agent = orv::vek::agent;
namespace rest = orv::vek::rest;
using orv::vek::config::VekConfig;
using namespace std::chrono_literals;

// The service's registration route, answering from a script (the last answer repeats) and
// keeping the records it was sent.
class ScriptedService {
public:
    struct Answer {
        int status;
        std::string body;
    };

    // The certificate source is set before the listener opens, so it is in place for the first
    // connection. The script needs at least one answer, because answer() reads its front without
    // asking whether there is one.
    explicit ScriptedService(std::deque<Answer> script) : script_(std::move(script))
    {
        rest::set_tls_identity_source([this](const std::string&, int) -> std::optional<rest::TlsIdentity> {
            return rest::TlsIdentity{rig_.serverCertificate().certificatePem, rig_.serverCertificate().privateKeyPem};
        });
        // The rig chooses the port and hands it to this function, since the route's address cannot
        // be built before the port is known.
        listener_ = rig_.open([&](int port) {
            const VekConfig config("https://localhost", port, 60, "", folder_.path().string(), "");
            return std::make_unique<rest::RestListener>(rest::make_exact_path_listener(
                config, rest::make_uri(config, "agent/register"), {"POST"},
                [this](web::http::http_request request) { answer(std::move(request)); }));
        });
    }
    // The listener closes while the certificate source still stands. The source is then cleared
    // because it is shared by the process and its function points to this object.
    ~ScriptedService()
    {
        listener_.reset();
        rest::set_tls_identity_source({});
    }

    int port() const { return rig_.port(); }
    // Returns a copy made under the lock, because a test polls this while the listener's thread
    // adds records.
    std::vector<web::json::value> received() const
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }
    std::vector<std::chrono::steady_clock::time_point> times() const
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return times_;
    }

private:
    void answer(web::http::http_request request)
    {
        // Waits for the whole body before the lock is taken, so a slow request does not block a
        // test that is polling.
        const web::json::value body = request.extract_json().get();
        Answer next{0, ""};
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            received_.push_back(body);
            // Stored under the same lock as the record, so entry i of both lists belongs to the
            // same request.
            times_.push_back(std::chrono::steady_clock::now());
            next = script_.front();
            // The last answer stays in the script and is given to every later request.
            if (script_.size() > 1) {
                script_.pop_front();
            }
        }
        web::http::http_response response(static_cast<web::http::status_code>(next.status));
        response.set_body(next.body, "application/json");
        rest::send_response(request, response);
    }

    orv::test::TempFolder folder_;
    orv::test::HttpsRig rig_;
    mutable std::mutex mutex_;
    std::deque<Answer> script_;
    std::vector<web::json::value> received_;
    std::vector<std::chrono::steady_clock::time_point> times_;
    // Declared last, after the script, the lists and the mutex that its handler uses.
    std::unique_ptr<rest::RestListener> listener_;
};

// Gives an agent that is already registering; no further call starts it. It begins with an empty
// challenge, and the fallback is the interval in seconds used when an answer brings none. Port
// 4242 is only what the record says, while the requests go to servicePort.
std::unique_ptr<agent::VekAgent> start_agent(int servicePort, unsigned int fallback)
{
    agent::VekSharedModeConfig shared;
    shared.register_interval = fallback;
    return std::make_unique<agent::VekAgent>(agent::AgentInfo(agent::agent_type_t::service, 4242, "h", "u", ""),
                                             static_cast<std::uint32_t>(servicePort), shared,
                                             VekConfig("https://localhost", 4242, 5, "", "/nonexistent", ""));
}

// The challenge is pasted in without escaping, so it must hold no quotes or backslashes.
std::string answer_of(const std::string& challenge, int interval)
{
    return R"({"success":true,"data":{"challenge":")" + challenge + R"(","interval":)" + std::to_string(interval) +
           "}}";
}

TEST(VekAgent, SendsTheLastChallengeAfterTheAnsweredInterval)
{
    // The intervals 0 and 2 drive the second and third request, and 60 keeps a fourth away while
    // the results are read. The fallback is 60 as well, so an agent that ignored the answered
    // interval would miss the 10 s limit.
    ScriptedService service({{200, answer_of("c1", 0)}, {200, answer_of("c2", 2)}, {200, answer_of("c3", 60)}});
    // Declared after the service and so destroyed first: the agent stops while its service still
    // answers.
    const auto running = start_agent(service.port(), 60);
    ASSERT_TRUE(orv::test::waitUntil([&] { return service.received().size() >= 3; }, 10s));
    const auto received = service.received();
    // Each answer's challenge appears in the next request: the empty start, then c1, then c2.
    EXPECT_EQ(received[0].at("challenge").as_string(), "");
    EXPECT_EQ(received[1].at("challenge").as_string(), "c1");
    EXPECT_EQ(received[2].at("challenge").as_string(), "c2");
    EXPECT_EQ(received[0].at("type").as_string(), "service");
    EXPECT_EQ(received[0].at("port").as_integer(), 4242);
    const auto times = service.times();
    // Interval 0 follows at once, interval 2 after two seconds.
    EXPECT_LT(times[1] - times[0], 1500ms);
    // The times are taken when requests arrive, so 100 ms are allowed for differences on the way.
    EXPECT_GE(times[2] - times[1], 1900ms);
}

// Four answers that bring no usable challenge: an error status, a reported failure, data without
// the challenge, and a body that is not JSON. After each the agent must log a warning, keep its
// old challenge and try again after the fallback interval.
TEST(VekAgent, AnswersWithoutAChallengeFallBackToTheRegisterInterval)
{
    const struct {
        int status;
        const char* body;
        const char* logged;
    } cases[] = {
        {412, R"({"success":false,"code":500})", "Failed to register agent 412"},
        {200, R"({"success":false})", "got failed response from the server"},
        {200, R"({"success":true,"data":{"interval":1}})", "A required parameter is missing."},
        {200, "not json", "Syntax error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // Created before the service and the agent, so it outlives the threads that write to the
        // log.
        const orv::test::LogRecorder log;
        // The single answer repeats, so the second request meets the same failure.
        ScriptedService service({{c.status, c.body}});
        const auto running = start_agent(service.port(), 1);
        ASSERT_TRUE(orv::test::waitUntil([&] { return service.received().size() >= 2; }, 10s));
        const auto received = service.received();
        // Nothing was learnt from the failed answer, so the empty starting challenge is sent
        // again.
        EXPECT_EQ(received[1].at("challenge").as_string(), "");
        const auto times = service.times();
        EXPECT_GE(times[1] - times[0], 900ms);
        // Collected only to be shown when the check below fails.
        std::string logged;
        for (const auto& entry : log.entries()) {
            logged += entry.text + "\n";
        }
        EXPECT_TRUE(log.contains(framework::logging::warning, c.logged)) << logged;
    }
}

TEST(VekAgent, StopWakesTheSleep)
{
    // An hour in both the answer and the fallback, so only a wake-up can end the sleep in time.
    ScriptedService service({{200, answer_of("c1", 3600)}});
    auto running = start_agent(service.port(), 3600);
    // The service records a request before it answers, so the agent may still be reading the
    // answer when it is stopped. Either way it has to end promptly.
    ASSERT_TRUE(orv::test::waitUntil([&] { return service.received().size() == 1; }, 10s));
    const auto start = std::chrono::steady_clock::now();
    // The destructor ends the loop and waits for it; without a wake-up it could block for up to an
    // hour.
    running.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

}  // namespace
