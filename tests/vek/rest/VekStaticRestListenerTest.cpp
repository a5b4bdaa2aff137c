/*
 * Checks the listener that answers requests from a fixed table of path and method entries. A
 * request is matched by path first and then by method, and it may also have to pass a consent
 * check before its handler runs. Pre-flight requests are answered by the listener itself, and
 * exceptions from handlers become error answers. The handlers used here record their calls in the
 * fixture, so the tests can tell an answer made by a handler from one made by the listener alone.
 */
#include "vek/rest/VekStaticRestListener.hpp"

#include "vek/VekException.hpp"
#include "vek/consent/VekConsent.hpp"
#include "vek/rest/VekRestUtils.hpp"

#include "support/AuthenticationToken.hpp"
#include "support/ExceptionMessage.hpp"
#include "support/LogRecorder.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace {

namespace logging = framework::logging;
using orv::vek::config::VekConfig;
using orv::vek::config::VekConsentConfig;
using orv::vek::rest::HttpRequest;
using orv::vek::rest::HttpResponse;
using orv::vek::rest::RequestHandlerEntry;
using orv::vek::rest::StaticRestListener;
using web::json::value;

const char page_origin[] = "https://app.example.com";

class StaticRoutes : public ::testing::Test {
protected:
    // Declared first because the environment setting below and the paths in config are built from
    // it.
    orv::test::TempFolder folder;
    // Points the user's configuration folder into the temporary one, so code that looks it up
    // through this variable stays away from the real settings.
    orv::test::ScopedEnvironment configHome{"XDG_CONFIG_HOME", (folder / "config").string()};
    // Guards calls, which the handlers fill from many threads in the concurrency test. The tests
    // read calls without the lock, which is sound only when no request is running.
    std::mutex mutex;
    std::vector<std::string> calls;

    // With the default arguments no consent is asked for. The gate needs both a container name and
    // a consent configuration that covers it.
    VekConfig config(const std::string& container = "", VekConsentConfig consent = {}) const
    {
        VekConfig c("https://localhost", 10443, 60, "uid", (folder / "data").string(), (folder / "cards").string());
        c.setContainerName(container);
        c.setConsentConfig(std::move(consent));
        return c;
    }

    // A route that records "<method> <path>" and answers it as data.
    RequestHandlerEntry route(const std::string& path, const std::string& method)
    {
        // The handler keeps a pointer to the fixture, so a listener must not be used after its
        // test has ended. Path and method are captured as copies because the arguments are gone by
        // the time a request arrives.
        return RequestHandlerEntry{path, method, [this, path, method](const VekConfig& c, const HttpRequest& request) {
                                       {
                                           // The inner block releases the lock before the answer
                                           // is built, so concurrent requests wait for each other
                                           // only while recording.
                                           std::lock_guard<std::mutex> lock(mutex);
                                           calls.push_back(method + " " + path);
                                       }
                                       return orv::vek::rest::make_success_response(value::string(method + " " + path),
                                                                                    c, request.headers());
                                   }};
    }

    // Entries name their path without a leading slash, while requests arrive with one:
    // "list-types" answers "/list-types".
    StaticRestListener table(const VekConfig& c)
    {
        return StaticRestListener(c, {route("list-types", "POST"), route("enabled-containers", "GET")});
    }

    // The request carries the full address and the part relative to the container. The routes and
    // the log messages go by the relative part.
    static HttpRequest request(const std::string& method, const std::string& path,
                               web::http::http_headers headers = origin_only())
    {
        return HttpRequest(web::uri("/v2/containers/file-exchange-v1-4-3" + path), web::uri(path), method,
                           std::move(headers), value::null());
    }

    static web::http::http_headers origin_only()
    {
        web::http::http_headers headers;
        headers.add("Origin", page_origin);
        return headers;
    }
};

TEST_F(StaticRoutes, AnswersOfTheTable)
{
    orv::test::LogRecorder log;
    const StaticRestListener routes = table(config());
    // The last field says whether the answer carries any headers. The 404 and 405 answers have
    // none, so they lack the CORS headers as well.
    struct Case {
        const char* what;
        const char* method;
        const char* path;
        int status;
        bool headers;
    };
    // An unknown path gives 404 even for OPTIONS, so the path is settled before the method is
    // looked at. Paths and methods are compared exactly, letter case included, and only the query
    // is dropped from the path.
    const Case cases[] = {
        {"registered", "POST", "/list-types", 200, true},
        {"query ignored", "GET", "/enabled-containers?page=2", 200, true},
        {"trailing slash", "POST", "/list-types/", 404, false},
        {"other letter case", "POST", "/List-Types", 404, false},
        {"double slash", "POST", "//list-types", 404, false},
        {"unknown path", "GET", "/nothing", 404, false},
        {"pre-flight of an unknown path", "OPTIONS", "/nothing", 404, false},
        {"method not registered", "GET", "/list-types", 405, false},
        {"method in other case", "post", "/list-types", 405, false},
        {"pre-flight", "OPTIONS", "/list-types", 200, true},
    };
    for (const Case& c : cases) {
        const HttpResponse answer = routes(request(c.method, c.path));
        EXPECT_EQ(answer.statusCode(), c.status) << c.what;
        EXPECT_EQ(!answer.headers().empty(), c.headers) << c.what;
        if (c.status != 200) {
            EXPECT_TRUE(answer.jsonBody().is_null()) << c.what;
        }
    }
    // Two of the ten requests reach a handler. The successful pre-flight is not among them, as no
    // handler is involved in it.
    EXPECT_EQ(calls, (std::vector<std::string>{"POST list-types", "GET enabled-containers"}));

    const HttpResponse preflight = routes(request("OPTIONS", "/list-types"));
    // The list covers the whole table and not just this path: "list-types" is registered for POST
    // only, and GET comes from the other entry. OPTIONS is added without being registered.
    EXPECT_EQ(preflight.headers().find("Access-Control-Allow-Methods")->second, "GET, OPTIONS, POST");
    EXPECT_EQ(preflight.headers().find("Access-Control-Allow-Origin")->second, page_origin);
    EXPECT_TRUE(preflight.jsonBody().is_null());

    EXPECT_TRUE(log.contains(logging::debug, R"(URL "/list-types/" not registered ==> returning not found)"));
    EXPECT_TRUE(log.contains(logging::debug,
                             R"(Method "GET" on URL "/list-types" not registered ==> returning not allowed)"));
    EXPECT_TRUE(log.contains(logging::debug, R"(Handling an OPTIONS call for URL "/list-types")"));
}

TEST_F(StaticRoutes, EmptyPathIsTheRoot)
{
    const StaticRestListener routes(config(), {route("", "GET")});
    EXPECT_EQ(routes(request("GET", "/")).statusCode(), 200);
    // A route at the root does not catch the paths below it.
    EXPECT_EQ(routes(request("GET", "/x")).statusCode(), 404);
}

TEST_F(StaticRoutes, ConsentGate)
{
    orv::test::LogRecorder log;
    web::http::http_headers page = origin_only();
    page.add("X-Authentication-Token", orv::test::make_authentication_token("session"));
    // The container name must appear in the list of the consent configuration for the gate to
    // apply to this service.
    const VekConfig gated = config("file-exchange", VekConsentConfig{true, {"file-exchange"}});
    const StaticRestListener routes = table(gated);

    // The refusal still carries the CORS headers, so the page can see the 401 instead of a plain
    // network error.
    const HttpResponse refused = routes(request("POST", "/list-types", page));
    EXPECT_EQ(refused.statusCode(), 401);
    EXPECT_EQ(refused.headers().find("Access-Control-Allow-Origin")->second, page_origin);
    EXPECT_TRUE(refused.jsonBody().is_null());
    EXPECT_TRUE(log.contains(logging::warning, "No valid consent found, request not allowed"));
    // The pre-flight answer needs no consent.
    EXPECT_EQ(routes(request("OPTIONS", "/list-types", page)).statusCode(), 200);
    // Neither the refused request nor the pre-flight may have run a handler.
    EXPECT_TRUE(calls.empty());

    orv::vek::consent::VekConsentData grant;
    grant.type = "file-exchange";
    // The grant uses the same configuration and headers as the requests. The listener was built
    // before it, so the next request succeeds only because consent is looked up for each request.
    orv::vek::consent::VekConsent::grantConsent(gated, page, grant);
    EXPECT_EQ(routes(request("POST", "/list-types", page)).statusCode(), 200);

    // A consent check that fails on the missing token is an error answer.
    const HttpResponse noToken = routes(request("POST", "/list-types"));
    EXPECT_EQ(noToken.statusCode(), 412);
    EXPECT_EQ(noToken.jsonBody().at("code").as_integer(), 803);
}

TEST_F(StaticRoutes, FailuresBecomeErrorAnswers)
{
    // Turns a function that throws into a handler with the signature that the table expects.
    const auto raising = [](auto thrower) {
        return [thrower](const VekConfig&, const HttpRequest&) -> HttpResponse {
            thrower();
            // Not reached, since each function passed in throws. It only gives the handler
            // something to return.
            return HttpResponse(0, {});
        };
    };
    const StaticRestListener routes(
        config(),
        {{"invalid", "GET", raising([] { FRAMEWORK_THROW(framework::InvalidArgumentException("bad")); })},
         {"type", "GET", raising([] { FRAMEWORK_THROW(orv::vek::VekIoTypeNotFoundException("Type not found")); })},
         {"foreign", "GET", raising([] { throw 5; })}});
    struct Case {
        const char* path;
        int code;
    };
    // The value 5 is no std::exception, and make_response would let it through. The listener has
    // to turn it into the general code 900 itself, or it would escape to the caller.
    for (const Case& c : {Case{"/invalid", 801}, Case{"/type", 356}, Case{"/foreign", 900}}) {
        const HttpResponse answer = routes(request("GET", c.path));
        EXPECT_EQ(answer.statusCode(), 412) << c.path;
        EXPECT_EQ(answer.jsonBody().at("code").as_integer(), c.code) << c.path;
        EXPECT_FALSE(answer.jsonBody().at("success").as_bool()) << c.path;
        EXPECT_EQ(answer.headers().find("Access-Control-Allow-Origin")->second, page_origin) << c.path;
    }
}

TEST_F(StaticRoutes, DuplicatesAndAllowedMethods)
{
    // Path and method together form the key. The two "a" entries with POST clash, while the table
    // below may hold "a" once for POST and once for GET.
    EXPECT_EQ(orv::test::messageOf<framework::InvalidArgumentException>([&] {
                  StaticRestListener(config(), {route("a", "POST"), route("b", "GET"), route("a", "POST")});
              }),
              "The list with request handlers should not contain duplicates.");
    const StaticRestListener routes(config(), {route("a", "POST"), route("a", "GET"), route("b", "POST"),
                                               route("c", "DELETE")});
    // Each method appears once although POST is registered twice, and the list is sorted with
    // OPTIONS added.
    EXPECT_EQ(routes.allowed_methods(), (std::vector<std::string>{"DELETE", "GET", "OPTIONS", "POST"}));
}

// Requests on many threads each reach their own route, whatever runs beside them.
TEST_F(StaticRoutes, ConcurrentRequestsReachTheirRoutes)
{
    std::vector<RequestHandlerEntry> entries;
    for (int i = 0; i < 8; ++i) {
        entries.push_back(route("r" + std::to_string(i), "GET"));
    }
    // One listener is shared by all the threads, so its call operator must not keep anything about
    // the current request in the object.
    const StaticRestListener routes(config(), entries);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t) {
        // The thread number is captured by value because the loop changes it while the threads
        // run. The rest is captured by reference and stays valid until the joins below.
        threads.emplace_back([&, t] {
            for (int r = 0; r < 50; ++r) {
                // Spreads the threads over the routes: thread 3 in round 6 asks for route 9 % 8 =
                // 1, while thread 4 in the same round asks for route 2.
                const std::string path = "r" + std::to_string((t + r) % 8);
                const HttpResponse answer = routes(request("GET", "/" + path));
                if (answer.jsonBody().at("data").as_string() != "GET " + path) {
                    ++wrong;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    // Reading calls without the lock is fine after the joins. The 800 entries show that no request
    // was lost or handled twice.
    EXPECT_EQ(calls.size(), 16u * 50u);
}

}  // namespace
