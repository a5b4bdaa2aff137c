/*
 * Runs REST listeners over real TLS on a loopback port and checks what a client sees: routing,
 * CORS, the consent gate, error answers, body streaming, concurrency and closing. The fixture
 * builds a configuration, lets the rig open a listener for it and keeps that listener until the
 * test ends; requests then go through the rig's HTTPS client, or through a raw TLS connection
 * where a test must send half a body or reuse the connection. Handlers run on other threads, so
 * what they share with a test is atomic, a promise or a future. Settings such as the time-out
 * count only if they are set before the listener is opened.
 */
#include "vek/rest/VekRestListener.hpp"

#include "vek/rest/HttpRequest.hpp"
#include "vek/rest/TlsIdentity.hpp"
#include "vek/rest/VekRestUtils.hpp"
#include "vek/rest/WorkerPool.hpp"

#include "vek/VekException.hpp"
#include "vek/config/VekConfig.hpp"
#include "vek/consent/VekConsent.hpp"
#include "vek/consent/data/VekConsentInfo.hpp"

#include "support/AuthenticationToken.hpp"
#include "support/ExceptionMessage.hpp"
#include "support/HttpsRig.hpp"
#include "support/ListenerTls.hpp"
#include "support/LogRecorder.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TcpConnections.hpp"
#include "support/TempFolder.hpp"
#include "support/TlsConnection.hpp"
#include "support/WaitUntil.hpp"

#include <cpprest/http_msg.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>
#ifdef __SANITIZE_ADDRESS__
// AddressSanitizer's allocator statistics (its header comes with clang only).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

namespace rest = orv::vek::rest;
namespace logging = framework::logging;
using orv::test::HeaderList;
using orv::test::HttpsReply;
using orv::vek::config::VekConfig;
using orv::vek::config::VekConsentConfig;
using web::json::value;

using orv::test::make_authentication_token;

// Sent as the Origin of page requests and expected back in the CORS headers of their answers.
const std::string page_origin = "https://app.example.com";
// Made once for the whole program, so a consent granted with this token matches the later requests
// that carry it.
const std::string page_token = make_authentication_token("page-session");

HeaderList page_headers(const std::string& token = page_token)
{
    return {{"Origin", page_origin}, {"X-Authentication-Token", token}};
}

// Listeners of one test on a free loopback port with the rig's certificate, a configuration
// whose data folders are temporary, and a handler that answers what it was asked.
class Listener : public ::testing::Test {
protected:
    // Declared first and so destroyed last: the paths of the members and configurations below lie
    // in this folder.
    orv::test::TempFolder folder;
    orv::test::ScopedEnvironment configHome{"XDG_CONFIG_HOME", (folder / "config").string()};
    orv::test::HttpsRig rig;
    // Counts the requests that reached the echo() handler. A test that expects a refusal checks
    // that this number did not move.
    std::atomic<int> calls{0};
    // The configuration's time-out: idle and stalled connections.
    int timeoutSeconds = 60;
    // Declared last and so destroyed first. The listeners close while the rig, the counter and the
    // folder their handlers use still exist.
    std::vector<rest::RestListener> listeners;

    // The certificate has to be in place before the first open, because a listener without one
    // refuses to open.
    Listener() { orv::test::serve_rig_certificate(rig); }

    // Takes the port as an argument because the rig may offer a different one on each attempt.
    // Whatever the container, the consent list holds "beid" alone, so a test gets a container
    // outside the gate by naming another one.
    VekConfig config_for(int port, const std::string& container = "", bool consent = false) const
    {
        VekConfig config("https://127.0.0.1", port, timeoutSeconds, "uid", (folder / "data").string(),
                         (folder / "cards").string());
        config.setContainerName(container);
        config.setConsentConfig(VekConsentConfig{consent, {"beid"}});
        return config;
    }

    VekConfig config(const std::string& container = "", bool consent = false) const
    {
        return config_for(rig.port(), container, consent);
    }

    // Answers {"method", "path"} of the request through the success body.
    rest::PluginHandler echo()
    {
        // Captures the fixture itself, not a configuration: config() runs for each request and so
        // uses the port the rig has settled on. The reported path is relative to the listener's
        // base, "/" for the base itself.
        return [this](web::http::http_request request) {
            ++calls;
            const rest::HttpRequest record(request);
            value data = value::object();
            data["method"] = value::string(record.method());
            data["path"] = value::string(record.relativeUri().path());
            rest::send_response(request, rest::make_success_response(data, config(), record.headers()));
        };
    }

    using Factory = std::function<rest::RestListener(const VekConfig&, const web::uri&)>;

    // Opens a listener below "v2/" + path on the rig's port (another port when it was taken).
    void open(const std::string& path, const Factory& factory, const std::string& container = "",
              bool consent = false)
    {
        // The configuration and the base URI are built inside the callback, since both contain the
        // port being tried. The reference given to the factory ends with the callback, so a
        // handler that needs the configuration must copy it.
        listeners.push_back(rig.open([&](int port) {
            const VekConfig c = config_for(port, container, consent);
            return factory(c, rest::make_uri(c, path));
        }));
    }

    void openExact(const std::string& path, std::vector<utility::string_t> methods, const std::string& container = "",
                   bool consent = false)
    {
        open(
            path,
            [&](const VekConfig& c, const web::uri& base) {
                return rest::make_exact_path_listener(c, base, methods, echo());
            },
            container, consent);
    }

    // For listeners that answer whole requests. The default headers identify the page; passing {}
    // sends neither an origin nor a token.
    HttpsReply send(const std::string& method, const std::string& path, const HeaderList& headers = page_headers())
    {
        return rig.client().request(method, path, headers);
    }

    // A raw connection leaves the test in control of each byte, which the HTTP client does not
    // allow: a declared length can be left unfulfilled.
    std::unique_ptr<orv::test::TlsConnection> connect()
    {
        return std::make_unique<orv::test::TlsConnection>(rig.port(), rig.authorityCertificatePem(),
                                                          std::chrono::seconds(60));
    }

    // The header block of a POST to `path` declaring `length` body bytes.
    std::string postHead(const std::string& path, std::uint64_t length) const
    {
        // Ends with the blank line that closes the header block, so whatever the caller sends next
        // is body. It carries no authentication token and therefore suits listeners without a
        // consent gate.
        return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: " + page_origin +
               "\r\nContent-Type: application/octet-stream\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
    }
};

// A bare 404 carries no CORS or cache headers and no body.
void expect_bare_not_found(const HttpsReply& reply, const std::string& what)
{
    EXPECT_EQ(reply.status, 404) << what;
    EXPECT_FALSE(reply.header("Access-Control-Allow-Origin")) << what;
    EXPECT_FALSE(reply.header("Access-Control-Allow-Headers")) << what;
    EXPECT_FALSE(reply.header("Cache-Control")) << what;
    EXPECT_EQ(reply.body, "") << what;
}

void expect_cors(const HttpsReply& reply, const std::string& origin, const std::string& what)
{
    EXPECT_EQ(reply.header("Access-Control-Allow-Origin").value_or("<none>"), origin) << what;
    EXPECT_EQ(reply.header("Access-Control-Allow-Credentials").value_or("<none>"), "true") << what;
    EXPECT_EQ(reply.header("Cache-Control").value_or("<none>"), "no-cache, no-store, must-revalidate") << what;
    EXPECT_TRUE(reply.header("Access-Control-Allow-Headers")) << what;
}

TEST_F(Listener, ExactPathServesItsBaseOnly)
{
    openExact("exact", {"GET"});
    // A trailing slash and a query still address the base, and the handler sees "/" for all three.
    for (const std::string path : {"/v2/exact", "/v2/exact/", "/v2/exact?x=1"}) {
        const HttpsReply reply = send("GET", path);
        EXPECT_EQ(reply.status, 200) << path;
        EXPECT_EQ(reply.body, R"({"data":{"method":"GET","path":"/"},"success":true})") << path;
        EXPECT_EQ(reply.header("Content-Type").value_or(""), "application/json") << path;
        expect_cors(reply, page_origin, path);
    }
    EXPECT_EQ(calls, 3);

    // The path is judged before the method: POST is not allowed on this listener, yet below the
    // base it gets 404 and not 405.
    expect_bare_not_found(send("GET", "/v2/exact/more"), "GET below the base");
    expect_bare_not_found(send("OPTIONS", "/v2/exact/more"), "OPTIONS below the base");
    expect_bare_not_found(send("POST", "/v2/exact/more"), "POST below the base");

    const HttpsReply post = send("POST", "/v2/exact");
    EXPECT_EQ(post.status, 405);
    EXPECT_EQ(post.body, "");
    expect_cors(post, page_origin, "POST");

    // OPTIONS is not among the listed methods, so the listener answers the preflight itself from
    // its method list. The unchanged count below shows that the handler was not called.
    const HttpsReply preflight = send("OPTIONS", "/v2/exact");
    EXPECT_EQ(preflight.status, 200);
    EXPECT_EQ(preflight.header("Access-Control-Allow-Methods").value_or("<none>"), "GET");
    expect_cors(preflight, page_origin, "OPTIONS");
    EXPECT_EQ(calls, 3);
}

TEST_F(Listener, TraceIsNotEchoed)
{
    openExact("exact", {"GET"});
    // TRACE by definition returns the received request to its sender, which would hand the
    // Authorization header to whoever reads the answer. The token in this header makes such an
    // echo detectable.
    HeaderList headers = page_headers();
    headers.emplace_back("Authorization", "Bearer secret-admin-token");
    const HttpsReply trace = send("TRACE", "/v2/exact", headers);
    EXPECT_EQ(trace.status, 405);
    EXPECT_EQ(trace.body.find("secret-admin-token"), std::string::npos);
    expect_bare_not_found(send("TRACE", "/v2/exact/more", headers), "TRACE below the base");
}

TEST_F(Listener, SubtreeServesEveryPathBelowItsBase)
{
    open("tree", [&](const VekConfig& c, const web::uri& base) {
        return rest::make_subtree_listener(c, base, {"GET", "POST"}, echo());
    });
    // The base is cut off before the handler sees the path, so "/v2/tree/a/b" becomes "/a/b". The
    // base itself is served as well.
    const HttpsReply deep = send("GET", "/v2/tree/a/b");
    EXPECT_EQ(deep.status, 200);
    EXPECT_EQ(deep.json().at("data").at("path").as_string(), "/a/b");
    EXPECT_EQ(send("POST", "/v2/tree").json().at("data").at("method").as_string(), "POST");
    EXPECT_EQ(send("DELETE", "/v2/tree/a").status, 405);
    EXPECT_EQ(send("OPTIONS", "/v2/tree/a").header("Access-Control-Allow-Methods").value_or(""), "GET, POST");
}

TEST_F(Listener, PassthroughHandsPreflightToThePluginWithoutTheGate)
{
    orv::test::LogRecorder log;
    open(
        "containers/beid",
        [&](const VekConfig& c, const web::uri& base) { return rest::make_passthrough_listener(c, base, echo()); },
        "beid", true);
    // Sent without a token although consent is on: a gated request would fail here, so the 200
    // shows that the gate was skipped. The answer comes from the plugin's handler, not from the
    // listener's own OPTIONS handling.
    const HttpsReply preflight = send("OPTIONS", "/v2/containers/beid/any/path", {{"Origin", page_origin}});
    EXPECT_EQ(preflight.status, 200);
    EXPECT_EQ(preflight.json().at("data").at("path").as_string(), "/any/path");
    EXPECT_FALSE(log.contains(logging::debug, "Handling OPTIONS"));
    // Every other method passes the consent gate first.
    EXPECT_EQ(send("GET", "/v2/containers/beid/any/path").status, 401);
    EXPECT_EQ(send("TRACE", "/v2/containers/beid").status, 401);
    EXPECT_EQ(calls, 1);
}

TEST_F(Listener, ConsentGate)
{
    // Listing OPTIONS turns off the listener's own preflight answer and makes it a method like
    // GET.
    openExact("beid", {"GET", "OPTIONS"}, "beid", true);

    const HttpsReply refused = send("GET", "/v2/beid");
    EXPECT_EQ(refused.status, 401);
    EXPECT_EQ(refused.body, "");
    expect_cors(refused, page_origin, "401");
    // A listed OPTIONS goes through the gate as well.
    EXPECT_EQ(send("OPTIONS", "/v2/beid").status, 401);
    EXPECT_EQ(calls, 0);

    orv::vek::consent::VekConsentData grant;
    grant.type = "beid";
    web::http::http_headers granted;
    for (const auto& [name, text] : page_headers()) {
        granted.add(name, text);
    }
    // Writes the grant to the data folder that the running listener also uses, so it takes effect
    // without reopening. It covers the token it was given with: the same request with another
    // session's token is still refused.
    orv::vek::consent::VekConsent::grantConsent(config("beid", true), granted, grant);
    EXPECT_EQ(send("GET", "/v2/beid").status, 200);
    EXPECT_EQ(send("GET", "/v2/beid", page_headers(make_authentication_token("another-page"))).status, 401);
    EXPECT_EQ(calls, 1);

    // An expired consent is no consent.
    auto records = orv::vek::consent::VekConsentInfo::load(config("beid", true));
    ASSERT_EQ(records.size(), 1u);
    // Moves the stored expiry to yesterday (UTC) and writes the record back. The next request is
    // refused, so the listener does not go on using the state in which it let the earlier one
    // through.
    records[0].expiration_date = boost::gregorian::day_clock::universal_day() - boost::gregorian::days(1);
    orv::vek::consent::VekConsentInfo::store(config("beid", true), records);
    EXPECT_EQ(send("GET", "/v2/beid").status, 401);

    // A token that fails its check is a request error, answered with its code.
    const HttpsReply badToken = send("GET", "/v2/beid", page_headers("abcde"));
    EXPECT_EQ(badToken.status, 412);
    EXPECT_EQ(badToken.body,
              R"({"code":804,"description":"Invalid X-Authentication-Token in the HTTP headers","success":false})");
    // A missing token has its own code, 803, apart from 804 for a malformed one. Neither request
    // reaches the handler.
    EXPECT_EQ(send("GET", "/v2/beid", {{"Origin", page_origin}}).json().at("code").as_integer(), 803);
    EXPECT_EQ(calls, 1);
}

TEST_F(Listener, ConsentDisabledOrNotListedLetsEveryRequestThrough)
{
    // Two ways past the gate: a listed container with consent switched off, and consent switched
    // on for a container that is not in the list. Both requests come without headers, so no token
    // is demanded either.
    openExact("off", {"GET"}, "beid", false);
    openExact("other", {"GET"}, "emv", true);
    EXPECT_EQ(send("GET", "/v2/off", {}).status, 200);
    EXPECT_EQ(send("GET", "/v2/other", {}).status, 200);
}

TEST_F(Listener, ThrowingHandlerAnswersTheMappedCode)
{
    open("throws", [&](const VekConfig& c, const web::uri& base) {
        // GET throws an exception with a code of its own, 302. POST throws a general one, which is
        // mapped to 900; its text "card reader unplugged" does not appear in the answer.
        return rest::make_exact_path_listener(c, base, {"GET", "POST"}, [](web::http::http_request request) {
            if (request.method() == "GET") {
                FRAMEWORK_THROW(orv::vek::VekIoFileAlreadyExistsException("exists"));
            }
            throw std::runtime_error("card reader unplugged");
        });
    });
    const HttpsReply exists = send("GET", "/v2/throws");
    EXPECT_EQ(exists.status, 412);
    EXPECT_EQ(exists.body, R"({"code":302,"description":"File already exists","success":false})");
    expect_cors(exists, page_origin, "412");
    const HttpsReply internal = send("POST", "/v2/throws");
    EXPECT_EQ(internal.status, 412);
    EXPECT_EQ(internal.body, R"({"code":900,"description":"Internal error","success":false})");
}

TEST_F(Listener, CorsOriginFollowsTheRequest)
{
    openExact("cors", {"GET"});
    // The origin is returned with scheme and host in lower case and its port kept. The literal
    // "null", which browsers send for opaque origins, is answered with "*".
    EXPECT_EQ(send("GET", "/v2/cors", {{"Origin", "HTTPS://Other.Example.com:8443"}})
                  .header("Access-Control-Allow-Origin")
                  .value_or(""),
              "https://other.example.com:8443");
    EXPECT_EQ(send("GET", "/v2/cors", {{"Origin", "null"}}).header("Access-Control-Allow-Origin").value_or(""), "*");
    // Neither Origin nor Referer: the service as the request addressed it.
    EXPECT_EQ(send("GET", "/v2/cors", {}).header("Access-Control-Allow-Origin").value_or(""),
              "http://127.0.0.1:" + std::to_string(rig.port()));
}

TEST_F(Listener, HandlersRunConcurrentlyBeyondTheLibraryDefaultPool)
{
    std::atomic<int> running{0};
    std::atomic<int> peak{0};
    open("slow", [&](const VekConfig& c, const web::uri& base) {
        // The configuration is copied, as the referenced one is gone once open() returns. The
        // counters are taken by reference and belong to the test.
        return rest::make_exact_path_listener(c, base, {"GET"}, [&, c](web::http::http_request request) {
            const int now = ++running;
            // Raises the peak to this handler's count without a lock. A failed exchange reloads
            // `seen`, so the loop ends when the value is stored or another handler has already
            // stored one at least as high.
            for (int seen = peak; now > seen && !peak.compare_exchange_weak(seen, now);) {
            }
            // Holds the handler long enough for the other requests to arrive, so that the count
            // reflects real overlap.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            --running;
            rest::send_response(request, rest::make_success_response_no_data(c, request.headers()));
        });
    });
    // One client, so one connection, per request: a page's requests arrive the same way.
    constexpr int requests = 200;
    std::vector<orv::test::HttpsClient> clients;
    for (int i = 0; i < requests; ++i) {
        clients.push_back(rig.client());
    }
    // Starts all requests before waiting for the first answer; waiting inside the first loop would
    // run them one after another.
    const auto send_all = [&] {
        std::vector<std::future<HttpsReply>> replies;
        for (const auto& client : clients) {
            replies.push_back(client.requestAsync("GET", "/v2/slow", page_headers()));
        }
        int succeeded = 0;
        for (auto& reply : replies) {
            succeeded += reply.get().status == 200 ? 1 : 0;
        }
        return succeeded;
    };
    // The first round also opens the connections (TLS handshakes), the second reuses them,
    // so that all its requests reach the handler at once.
    EXPECT_EQ(send_all(), requests);
    // Only the second round is measured, because handshakes spread out the arrivals of the first.
    peak = 0;
    EXPECT_EQ(send_all(), requests);
    // More handlers blocked at once than the library's default 40 threads could hold.
    EXPECT_GT(peak, 40);

    // The library crashes when a listener closes while it still answers connections whose
    // peers have just closed them (the close races its own writes on those sockets), so the
    // listener closes only after the server side has closed all 200.
    clients.clear();
    EXPECT_TRUE(orv::test::waitUntil([&] { return orv::test::openServerConnections(rig.port()) == 0; }));
}

// A handler that forwards to another listener of its own process and waits for the answer, as
// the file-exchange front end does: more of them at once than there are handler threads.
TEST_F(Listener, ForwardingHandlersNeverStarveTheRequestsTheyWaitFor)
{
    open("inner", [&](const VekConfig& c, const web::uri& base) {
        return rest::make_exact_path_listener(c, base, {"GET"}, [c](web::http::http_request request) {
            rest::send_response(request, rest::make_success_response_no_data(c, request.headers()));
        });
    });
    const orv::test::HttpsClient inner = rig.client();
    // Sixteen more than the pool's regular threads. If a waiting handler kept its thread from the
    // pool, the last sixteen outer requests could not start and `waiting` would never reach this
    // number.
    const int requests = static_cast<int>(rest::handler_threads) + 16;
    std::atomic<int> waiting{0};
    open("outer", [&](const VekConfig& c, const web::uri& base) {
        return rest::make_exact_path_listener(c, base, {"GET"}, [&, c](web::http::http_request request) {
            // Stays 0 when the others do not all arrive in time, so the failure shows in the
            // answer's data while the outer status is still 200.
            int status = 0;
            {
                // Marks this handler as blocked for as long as the object lives. The inner braces
                // end that before the answer is sent.
                const rest::BlockingWait wait;
                // Every outer request holds its handler before any inner one is sent.
                ++waiting;
                if (orv::test::waitUntil([&] { return waiting == requests; })) {
                    status = inner.request("GET", "/v2/inner", page_headers()).status;
                }
            }
            rest::send_response(request, rest::make_success_response(value::number(status), c, request.headers()));
        });
    });
    std::vector<orv::test::HttpsClient> clients;
    for (int i = 0; i < requests; ++i) {
        clients.push_back(rig.client());
    }
    std::vector<std::future<HttpsReply>> replies;
    for (const auto& client : clients) {
        replies.push_back(client.requestAsync("GET", "/v2/outer", page_headers()));
    }
    for (auto& reply : replies) {
        const HttpsReply answered = reply.get();
        ASSERT_EQ(answered.status, 200) << answered.body;
        EXPECT_EQ(answered.json().at("data").as_integer(), 200);
    }
}

// Heap bytes the program holds now: freed memory that an allocator keeps (AddressSanitizer's
// quarantine, glibc's free lists) does not count.
std::size_t heap_in_use()
{
#ifdef __SANITIZE_ADDRESS__
    return __sanitizer_get_current_allocated_bytes();
#else
    // uordblks counts bytes in use in the arenas, hblkhd those in separately mapped blocks. Large
    // buffers usually go into the second group, so leaving it out would miss a body held in one
    // piece.
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

// Reads the request's body stream to its end and answers how many bytes it held; a read that
// fails is answered as the handler's exception.
rest::PluginHandler count_body(const VekConfig& config)
{
    // Reads at most 64 KiB at a time and keeps only the sum, so the handler adds no memory that
    // grows with the body. A read of 0 bytes marks the end; get() rethrows a failed read.
    return [config](web::http::http_request request) {
        auto body = request.body().streambuf();
        std::vector<std::uint8_t> piece(64 * 1024);
        std::uint64_t total = 0;
        for (std::size_t got; (got = body.getn(piece.data(), piece.size()).get()) > 0;) {
            total += got;
        }
        rest::send_response(request, rest::make_success_response(value::number(total), config, request.headers()));
    };
}

rest::ListenerOptions streamed_body()
{
    rest::ListenerOptions options;
    options.streamedBody = true;
    // The cast comes before the shift because 4 << 30 does not fit a 32-bit int. At 4 GiB the
    // limit lies well above the 1 GiB that the test sends.
    options.maxBodyBytes = std::uint64_t{4} << 30;
    return options;
}

TEST_F(Listener, StreamedBodyReachesItsHandlerAsItArrivesInBoundedMemory)
{
    open("upload", [&](const VekConfig& c, const web::uri& base) {
        return rest::make_exact_path_listener(c, base, {"POST"}, count_body(c), streamed_body());
    });
    // 1 << 30 is 1073741824, the number expected in the answer, sent as 1024 pieces of 1 MiB.
    constexpr std::uint64_t size = std::uint64_t{1} << 30;
    const std::string piece(1 << 20, 'x');
    const auto connection = connect();
    // Taken after the piece and the connection exist, so neither counts as growth. Client and
    // server share this process, so a body piling up on either side would show.
    const std::size_t before = heap_in_use();
    std::size_t peak = before;
    connection->send(postHead("/v2/upload", size));
    for (std::uint64_t sent = 0; sent < size; sent += piece.size()) {
        connection->send(piece);
        // Sampled after each piece, because a buffer released before the answer would not show at
        // the end. The peak starts at `before`, so the difference below cannot wrap around.
        peak = std::max(peak, heap_in_use());
    }
    const orv::test::Reply reply = connection->readReply();
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.body, R"({"data":1073741824,"success":true})");
    EXPECT_LT(peak - before, std::size_t{64} << 20) << "bytes more while 1 GiB went through";
}

// The stall closes the connection (nothing can be answered on it), and the handler's reads end.
TEST_F(Listener, StalledStreamedBodyEndsItsHandlersReads)
{
    // Must precede open(), which copies the value into the listener's configuration.
    timeoutSeconds = 1;
    std::promise<std::string> readEnded;
    open("upload", [&](const VekConfig& c, const web::uri& base) {
        return rest::make_exact_path_listener(
            c, base, {"POST"},
            [&readEnded](web::http::http_request request) {
                // Only 10 of the declared 1000 bytes ever arrive. The first read may be satisfied
                // by them, but the second has nothing left to return and must end with the error.
                // The handler sends no answer; its result leaves through the promise.
                std::vector<std::uint8_t> piece(1000);
                try {
                    request.body().streambuf().getn(piece.data(), piece.size()).get();
                    request.body().streambuf().getn(piece.data(), piece.size()).get();
                    readEnded.set_value("no error");
                } catch (const std::exception& e) {
                    readEnded.set_value(e.what());
                }
            },
            streamed_body());
    });
    const auto connection = connect();
    connection->send(postHead("/v2/upload", 1000) + std::string(10, 'x'));
    auto ended = readEnded.get_future();
    // Waiting with a limit comes first: get() alone would hang the whole run if the reads never
    // ended.
    ASSERT_EQ(ended.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_NE(ended.get().find("The request body ended early"), std::string::npos);
    EXPECT_TRUE(connection->waitForClose(std::chrono::seconds(10)));
}

TEST_F(Listener, StalledBodyClosesTheConnectionWithoutCallingTheHandler)
{
    timeoutSeconds = 1;
    openExact("post", {"POST"});
    const auto connection = connect();
    // 10 of 100 bytes. This listener does not stream, so its handler is due only once the body is
    // complete, which never happens.
    connection->send(postHead("/v2/post", 100) + std::string(10, 'x'));
    EXPECT_TRUE(connection->waitForClose(std::chrono::seconds(10)));
    EXPECT_EQ(calls, 0);
}

TEST_F(Listener, AnswerStreamOfUnknownLengthGoesOutChunked)
{
    const std::string text(200000, 'y');
    open("stream", [&](const VekConfig& c, const web::uri& base) {
        return rest::make_exact_path_listener(c, base, {"GET"}, [&text](web::http::http_request request) {
            // The body is set from a stream without a length, so no Content-Length can be given
            // and the end has to be marked by the chunked encoding.
            web::http::http_response answer(web::http::status_codes::OK);
            answer.set_body(concurrency::streams::bytestream::open_istream(text), "text/plain");
            // A header that would end the header block early is left out.
            answer.headers().add("X-Injected", "a\r\nSet-Cookie: stolen=1");
            rest::send_response(request, answer);
        });
    });
    const auto connection = connect();
    const orv::test::Reply reply = connection->get("/v2/stream");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.headers.count("transfer-encoding"), 1u);
    EXPECT_EQ(reply.body, text);
    EXPECT_EQ(reply.headers.count("set-cookie"), 0u);
    EXPECT_EQ(reply.headers.count("x-injected"), 0u);
    // The connection serves the next request.
    EXPECT_EQ(connection->get("/v2/stream").body.size(), text.size());
}

// A closing listener lets its running handlers answer, but one stuck (in a card call, say) is
// left behind after the drain time: it keeps what it uses and answers when it is done.
TEST_F(Listener, ClosingLeavesAStuckHandlerBehindAfterTheDrainTime)
{
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> entered;
    open("stuck", [&](const VekConfig& c, const web::uri& base) {
        // The shared future and the configuration are copied into the handler, which outlives its
        // listener here. `entered` is a reference and is used before the wait.
        return rest::make_exact_path_listener(c, base, {"GET"}, [&entered, released, c](web::http::http_request request) {
            entered.set_value();
            released.wait();
            rest::send_response(request, rest::make_success_response_no_data(c, request.headers()));
        });
    });
    const auto connection = connect();
    connection->send("GET /v2/stuck HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    // Closing may start only once the handler is inside its wait; otherwise there would be nothing
    // to drain.
    ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // The count covers the whole process, so the later checks compare with this value and not with
    // a fixed number.
    const std::size_t running = rest::running_handlers();
    EXPECT_GE(running, 1u);

    const auto closing = std::chrono::steady_clock::now();
    listeners.clear();
    const auto waited = std::chrono::steady_clock::now() - closing;
    // Closing has to use up the drain time, less 100 ms of tolerance, and then return without
    // waiting for the handler. The unchanged count afterwards shows that the handler is still
    // running.
    EXPECT_GE(waited, rest::drain_timeout - std::chrono::milliseconds(100));
    EXPECT_LT(waited, rest::drain_timeout + std::chrono::seconds(5));
    EXPECT_EQ(rest::running_handlers(), running);

    release.set_value();
    // The test must not end before the handler has finished, since the handler refers to objects
    // of this test.
    EXPECT_TRUE(orv::test::waitUntil([&] { return rest::running_handlers() == running - 1; }));
}

TEST_F(Listener, ClosingReleasesTheAddress)
{
    openExact("once", {"GET"});
    listeners.clear();
    EXPECT_THROW(send("GET", "/v2/once"), std::exception);
    // The same address opens again.
    listeners.push_back(rest::make_exact_path_listener(config(), rest::make_uri(config(), "once"), {"GET"}, echo()));
    EXPECT_EQ(send("GET", "/v2/once").status, 200);
}

TEST_F(Listener, ClosingTheFirstListenerOfAPortKeepsTheOthersServing)
{
    openExact("first", {"GET"});
    openExact("second", {"GET"});
    // The remaining listener shares the port with the closed one, so what belongs to the port must
    // not go away with the listener that opened it first.
    listeners.erase(listeners.begin());
    // Each call is a new connection, so each goes through the TLS setup of the port.
    EXPECT_EQ(send("GET", "/v2/second").status, 200);
    EXPECT_EQ(send("GET", "/v2/second").status, 200);
    openExact("third", {"GET"});
    EXPECT_EQ(send("GET", "/v2/third").status, 200);
}

TEST_F(Listener, MovedListenerKeepsServing)
{
    openExact("moved", {"GET"});
    rest::RestListener moved(std::move(listeners.back()));
    // Destroys the moved-from listener. It no longer owns anything, so this must not close the
    // address that `moved` now serves.
    listeners.pop_back();
    EXPECT_EQ(send("GET", "/v2/moved").status, 200);
}

// One faulty TLS setup and the message it must give; an empty `identity` means that the source has
// none to offer.
struct TlsCase {
    std::string name;
    std::optional<rest::TlsIdentity> identity;
    std::string message;
};

TEST_F(Listener, BadTlsSetupFailsTheOpen)
{
    // A second complete pair from the same rig. Its key is valid in itself, so that case fails on
    // the mismatch and not on loading.
    const auto other = rig.issueCertificate();
    const auto& mine = rig.serverCertificate();
    const TlsCase cases[] = {
        {"no identity", std::nullopt, "No TLS certificate is bound to the listener's address."},
        {"key of another certificate",
         rest::TlsIdentity{mine.certificatePem, other.privateKeyPem},
         "The TLS key of the listener does not belong to its certificate."},
        {"no certificate", rest::TlsIdentity{"garbage", mine.privateKeyPem},
         "The TLS certificate of the listener cannot be loaded."},
        {"no key", rest::TlsIdentity{mine.certificatePem, ""}, "The TLS key of the listener cannot be loaded."},
    };
    for (const TlsCase& c : cases) {
        // The source is asked while a listener opens, so replacing it before each attempt is
        // enough. It overrides the rig's certificate, which the fixture had set up.
        rest::set_tls_identity_source([&c](const std::string&, int) { return c.identity; });
        EXPECT_EQ(orv::test::messageOf<orv::vek::VekConfigurationException>([&] {
                      rest::make_exact_path_listener(config(), rest::make_uri(config(), "tls"), {"GET"}, echo());
                  }),
                  c.message)
            << c.name;
    }
}

}  // namespace
