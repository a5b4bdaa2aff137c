/*
 * Exercises call_loopback against an HTTPS listener running in the same process. The listener
 * echoes the posted JSON, and a condition variable can hold its answer back, which is how slow
 * answers are staged. The tests cover three things: HTTP error statuses come back as ordinary
 * answers, a certificate that does not fit the port or host ends the call, and a call ends by its
 * time-out, its size bound or the end of serving. Failures are recognised by parts of the
 * exception's text.
 */
#include "vek/rest/LoopbackClient.hpp"

#include "vek/rest/HttpRequest.hpp"
#include "vek/rest/TlsIdentity.hpp"
#include "vek/rest/VekRestListener.hpp"
#include "vek/rest/VekRestUtils.hpp"

#include "vek/config/VekConfig.hpp"

#include "support/Elapsed.hpp"
#include "support/HttpsRig.hpp"
#include "support/ListenerTls.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TempFolder.hpp"

#include <cpprest/http_msg.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <string>

namespace {

namespace rest = orv::vek::rest;
using orv::vek::config::VekConfig;
using namespace std::chrono_literals;

// A listener of the rig on v2/echo that answers the request's body back, with the method, after
// the test lets it (at once unless `holdAnswers` is set).
class LoopbackClient : public ::testing::Test {
protected:
    orv::test::TempFolder folder;
    orv::test::ScopedEnvironment configHome{"XDG_CONFIG_HOME", (folder / "config").string()};
    orv::test::HttpsRig rig;
    // Guards answersReleased between the test and the handler. A test sets holdAnswers before it
    // sends a request, so no handler is reading it then.
    std::mutex mutex;
    std::condition_variable released;
    bool holdAnswers = false;
    bool answersReleased = false;
    std::optional<rest::RestListener> listener;
    int port = 0;

    LoopbackClient()
    {
        orv::test::serve_rig_certificate(rig);
        listener.emplace(rig.open([this](int candidate) {
            // `port` keeps the candidate handed in last, and `call` connects to that one.
            port = candidate;
            const VekConfig config("https://127.0.0.1", candidate, 60, "uid", (folder / "data").string(),
                                   (folder / "cards").string());
            // An exact path and POST alone, so "/v2/echo/deeper" gives 404 and GET gives 405
            // before `answer` is reached.
            return rest::make_exact_path_listener(config, rest::make_uri(config, "echo"), {"POST"},
                                                  [this, config](web::http::http_request request) {
                                                      answer(config, std::move(request));
                                                  });
        }));
    }

    // Runs before the members are destroyed. A handler still held, as after the time-out test,
    // would otherwise keep waiting on a condition variable that is about to go away.
    ~LoopbackClient() override { release(); }

    void answer(const VekConfig& config, web::http::http_request request)
    {
        {
            std::unique_lock<std::mutex> lock(mutex);
            // Passes at once unless answers are held and not yet released; the predicate also
            // covers a release that came before the wait began.
            released.wait(lock, [this] { return !holdAnswers || answersReleased; });
        }
        const rest::HttpRequest record(request);
        web::json::value data = web::json::value::object();
        data["method"] = web::json::value::string(record.method());
        data["body"] = record.jsonBody();
        rest::send_response(request, rest::make_success_response(data, config, record.headers()));
    }

    void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Set under the lock, so a handler that has just tested the predicate cannot miss the
        // notification. It is not set back, so later requests in the same test are answered at
        // once.
        answersReleased = true;
        released.notify_all();
    }

    static rest::LoopbackRequest post(const std::string& body, const std::string& target = "/v2/echo")
    {
        rest::LoopbackRequest request{"POST", target, {}, body};
        request.headers.add("Content-Type", "application/json");
        request.headers.add("Origin", "https://app.example.com");
        return request;
    }

    // Ten seconds by default, so a hanging call fails its test instead of blocking the run.
    // Passing {} as options means no time-out.
    rest::LoopbackAnswer call(const std::string& host, const rest::LoopbackRequest& request,
                              rest::LoopbackCallOptions options = {std::chrono::milliseconds(10s)}) const
    {
        return rest::call_loopback(host, port, request, options);
    }
};

std::string failure_of(const std::function<void()>& call)
{
    try {
        call();
    } catch (const web::http::http_exception& e) {
        return e.what();
    }
    // Contains none of the texts the tests search for, so a call that unexpectedly succeeds fails
    // their checks. Exceptions of other types are not caught and fail the test directly.
    return "no failure";
}

TEST_F(LoopbackClient, AnswersWithStatusHeadersAndBodyForEitherLoopbackName)
{
    // The same certificate has to be accepted under both names, so it must cover the address as
    // well as "localhost".
    for (const std::string host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        const auto answer = call(host, post(R"({"title":"Grüße \"quoted\""})"));
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.headers.content_type(), "application/json");
        const auto json = web::json::value::parse(answer.body);
        EXPECT_TRUE(json.at("success").as_bool());
        EXPECT_EQ(json.at("data").at("method").as_string(), "POST");
        EXPECT_EQ(json.at("data").at("body").at("title").as_string(), "Grüße \"quoted\"");
    }
}

TEST_F(LoopbackClient, AnswersOfTheListenerGateComeBackAsTheyAre)
{
    // Error statuses are returned and not thrown; exceptions are kept for calls that got no usable
    // answer.
    EXPECT_EQ(call("127.0.0.1", post("{}", "/v2/echo/deeper")).status, 404);
    auto get = post("");
    get.method = "GET";
    EXPECT_EQ(call("127.0.0.1", get).status, 405);
}

TEST_F(LoopbackClient, RefusesAListenerThatPresentsAnotherCertificateThanThePortsIdentity)
{
    // The listener keeps the certificate it opened with; the port's identity is now another one.
    const auto other = rig.issueCertificate();
    // Captures the certificate by value, because the source is kept after this statement and must
    // not refer to a local of the test.
    rest::set_tls_identity_source([other](const std::string&, int) -> std::optional<rest::TlsIdentity> {
        return rest::TlsIdentity{other.certificatePem, other.privateKeyPem};
    });
    EXPECT_NE(failure_of([&] { call("127.0.0.1", post("{}")); }).find("TLS handshake"), std::string::npos);
}

TEST_F(LoopbackClient, RefusesAHostTheCertificateIsNotFor)
{
    EXPECT_NE(failure_of([&] { call("orvanta.example.org", post("{}")); }).find("TLS handshake"), std::string::npos);
    EXPECT_NE(failure_of([&] { call("127.0.0.2", post("{}")); }).find("TLS handshake"), std::string::npos);
}

TEST_F(LoopbackClient, RefusesAPortWithoutIdentity)
{
    // With no identity for the port there is nothing to compare the listener's certificate with,
    // so the call fails instead of going on without the check.
    rest::set_tls_identity_source([](const std::string&, int) { return std::optional<rest::TlsIdentity>(); });
    EXPECT_NE(failure_of([&] { call("127.0.0.1", post("{}")); }).find("No TLS certificate"), std::string::npos);
}

TEST_F(LoopbackClient, RefusesAnAnswerLongerThanItsBound)
{
    // The body is 4107 bytes, 4096 plus 11 for the JSON around them, and the echo adds a little
    // more: well over 1024 and well under 8192.
    const std::string body = R"({"text":")" + std::string(4096, 'x') + R"("})";
    rest::LoopbackCallOptions options{std::chrono::milliseconds(10s), 1024};
    const auto failure = failure_of([&] { call("127.0.0.1", post(body), options); });
    // Either the client's own check or the HTTP library's body limit may notice first, so both
    // texts are accepted.
    EXPECT_TRUE(failure.find("longer than 1024") != std::string::npos || failure.find("body limit") != std::string::npos)
        << failure;
    options.maxAnswerBytes = 8192;
    EXPECT_EQ(call("127.0.0.1", post(body), options).status, 200);
}

TEST_F(LoopbackClient, ASlowAnswerEndsTheCallAtItsTimeOut)
{
    holdAnswers = true;
    const auto start = std::chrono::steady_clock::now();
    const auto failure = failure_of([&] { call("127.0.0.1", post("{}"), {std::chrono::milliseconds(300)}); });
    EXPECT_NE(failure.find("timed out"), std::string::npos) << failure;
    // The lower bound shows that the call really waited its 300 ms; the upper one that it did not
    // hang on the answer, which is held until the fixture's destructor.
    EXPECT_GE(orv::test::since(start), 300ms);
    EXPECT_LT(orv::test::since(start), 5s);
}

TEST_F(LoopbackClient, WithoutTimeOutWaitsForTheAnswer)
{
    holdAnswers = true;
    // launch::async is needed: a deferred call would not start until get(), and wait_for would
    // report deferred instead of timeout.
    auto pending = std::async(std::launch::async, [&] { return call("127.0.0.1", post("{}"), {}); });
    EXPECT_EQ(pending.wait_for(1500ms), std::future_status::timeout);
    release();
    EXPECT_EQ(pending.get().status, 200);
}

TEST_F(LoopbackClient, WithoutTimeOutEndsWhenTheProcessStopsServing)
{
    holdAnswers = true;
    auto pending = std::async(std::launch::async, [&] { return call("127.0.0.1", post("{}"), {}); });
    EXPECT_EQ(pending.wait_for(500ms), std::future_status::timeout);
    const auto start = std::chrono::steady_clock::now();
    // Runs in its own thread so that the test can watch the pending call end while serving is
    // being stopped.
    auto stopping = std::async(std::launch::async, [] { return rest::stop_serving(std::chrono::milliseconds(200)); });
    const auto failure = failure_of([&] { pending.get(); });
    EXPECT_NE(failure, "no failure");
    // Answers are still held at this point, so the call can have ended only because serving
    // stopped. That is why release() comes after this check.
    EXPECT_LT(orv::test::since(start), 2s);
    release();
    stopping.get();
}

}  // namespace
