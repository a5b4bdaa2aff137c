/*
 * Drives DynamicReaderListener with hand-built requests, and once over real HTTPS, to pin how it
 * picks a route, gates it and answers. A path such as "/<id>/address" is split into a reader id
 * and a route path; the id is compared with those of the readers that ScriptedReaders currently
 * reports, and the matching route receives the reader's name. The fixture's routes append to a
 * shared `calls` list, so a test can tell an answer made by a handler from one made by the
 * listener itself. The scripted reader list is static and outlives a test, which is why the
 * fixture constructor sets it again.
 */
#include "vek/reader/VekDynamicReaderListener.hpp"

#include "vek/reader/ReaderId.hpp"

#include "vek/consent/VekConsent.hpp"
#include "vek/rest/VekRestListener.hpp"
#include "vek/rest/VekRestUtils.hpp"

#include "support/AuthenticationToken.hpp"
#include "support/ExceptionMessage.hpp"
#include "support/HttpsRig.hpp"
#include "support/ListenerTls.hpp"
#include "support/LogRecorder.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TempFolder.hpp"

#include "readerapi/core/CardReaderException.hpp"
#include "readerapi/core/CardReaderFactory.hpp"
#include "readerapi/core/detail/ICardReaderProvider.hpp"

#include <cpprest/http_msg.h>
#include <gtest/gtest.h>

#include <mutex>
#include <regex>

namespace {

namespace logging = framework::logging;
using orv::vek::config::VekConfig;
using orv::vek::config::VekConsentConfig;
using orv::vek::reader::DynamicReaderListener;
using orv::vek::reader::make_reader_id;
using orv::vek::reader::ReaderRoute;
using orv::vek::rest::HttpRequest;
using orv::vek::rest::HttpResponse;
using web::json::value;

// The readers a test says are present, listed by a provider registered once per program.
class ScriptedReaders {
public:
    // Replaces the list of present readers. The provider is registered through call_once because
    // the factory is shared by the whole program, while this runs for each fixture and again
    // inside a test; a plain call would add a further provider every time.
    static void set(std::vector<std::string> names)
    {
        static std::once_flag registered;
        std::call_once(registered, [] {
            readerapi::CardReaderFactory::addProvider(readerapi::CardReaderProvider(std::make_unique<Provider>()));
        });
        std::lock_guard<std::mutex> lock(mutex());
        present() = std::move(names);
    }

private:
    // Holds no state of its own: the names live in the statics of the enclosing class, so a clone
    // reports the same readers as the instance it came from, including changes made after it was
    // cloned.
    class Provider : public readerapi::detail::ICardReaderProvider {
    public:
        std::string name() override { return "scripted"; }
        std::vector<std::string> listReaders() override
        {
            std::lock_guard<std::mutex> lock(mutex());
            return present();
        }
        std::unique_ptr<ICardReaderProvider> clone() override { return std::make_unique<Provider>(); }
        readerapi::CardReader createCardReader(const std::string&) override
        {
            // The routes under test work with the reader's name alone, so listing is enough and
            // opening a reader is an error.
            FRAMEWORK_THROW(readerapi::CardReaderNotAvailableException("scripted readers have no cards"));
        }
    };
    // A function-local static is built on first use, so the lock exists whenever a provider or a
    // test first asks for it, whatever the initialisation order of other globals.
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& present()
    {
        static std::vector<std::string> names;
        return names;
    }
};

TEST(ReaderId, Fnv1aOfTheNameInSixteenLowerCaseDigits)
{
    // The empty name leaves the 32-bit FNV-1a offset basis 811c9dc5 untouched; the eight leading
    // zeros pad it to sixteen digits.
    EXPECT_EQ(make_reader_id(""), "00000000811c9dc5");
    EXPECT_EQ(make_reader_id("abc"), "000000001a47e90b");
    // Bytes above 0x7f are taken unsigned.
    EXPECT_EQ(make_reader_id("\xff"), "000000007a0b824e");
    const std::regex form("0{8}[0-9a-f]{8}");
    for (const std::string name : {"Virtual PCD 00 00", "Virtual PCD 00 01", "Identiv uTrust 3700 F"}) {
        EXPECT_TRUE(std::regex_match(make_reader_id(name), form)) << name;
    }
    EXPECT_NE(make_reader_id("Virtual PCD 00 00"), make_reader_id("Virtual PCD 00 01"));
}

const std::string reader = "Virtual PCD 00 00";
const std::string other_reader = "Virtual PCD 00 01";

class ReaderRoutes : public ::testing::Test {
protected:
    orv::test::TempFolder folder;
    // Declared after `folder` because its initialiser uses that path; swapping the two would read
    // an unconstructed object.
    orv::test::ScopedEnvironment configHome{"XDG_CONFIG_HOME", (folder / "config").string()};
    std::string id = make_reader_id(reader);
    std::vector<std::string> calls;

    // The other reader comes first on purpose: a lookup that simply took the first reader would
    // then fail the tests that ask for `id`.
    ReaderRoutes() { ScriptedReaders::set({other_reader, reader}); }

    // An empty container name and a default consent setting give the ungated table that most
    // routing tests use; the consent tests pass both.
    VekConfig config(const std::string& container = "", VekConsentConfig consent = {}) const
    {
        VekConfig c("https://localhost", 10443, 60, "uid", (folder / "data").string(), (folder / "cards").string());
        c.setContainerName(container);
        c.setConsentConfig(std::move(consent));
        return c;
    }

    // A route that records "<method> <path> <reader>" and answers it as data.
    ReaderRoute route(const std::string& path, const std::string& method)
    {
        // Captures `this` to reach `calls`, so a table built from these routes must not be used
        // after the fixture is gone.
        return ReaderRoute{path, method, [this, path, method](const VekConfig& c, const HttpRequest& request,
                                                             const std::string& readerName) {
                               calls.push_back(method + " " + path + " " + readerName);
                               return orv::vek::rest::make_success_response(value::string(readerName), c,
                                                                            request.headers());
                           }};
    }

    // "sign" is the one path with POST and without GET, which the 405 and pre-flight tests rely
    // on. The empty path stands for the bare "/<id>".
    DynamicReaderListener table(const VekConfig& c)
    {
        return DynamicReaderListener(c, {route("", "GET"), route("address", "GET"), route("sign", "POST"),
                                         route("certificates/rrn", "GET")});
    }

    static HttpRequest request(const std::string& method, const std::string& path,
                               web::http::http_headers headers = origin_only(), value body = value::null())
    {
        // The listener routes on the second, relative URI; the first carries the full path as a
        // client would have sent it.
        return HttpRequest(web::uri("/v2/beid" + path), web::uri(path), method, std::move(headers), std::move(body));
    }

    static web::http::http_headers origin_only()
    {
        web::http::http_headers headers;
        headers.add("Origin", "https://app.example.com");
        return headers;
    }
};

// Not found must carry no headers at all, hence no Access-Control-Allow-Origin either: a page on
// another origin cannot read such an answer, unlike the 405 below.
void expect_bare_not_found(const HttpResponse& answer, const std::string& what)
{
    EXPECT_EQ(answer.statusCode(), 404) << what;
    EXPECT_TRUE(answer.headers().empty()) << what;
    EXPECT_TRUE(answer.jsonBody().is_null()) << what;
}

TEST_F(ReaderRoutes, RoutesByReaderIdAndPath)
{
    const DynamicReaderListener routes = table(config());
    const HttpResponse own = routes(request("GET", "/" + id));
    EXPECT_EQ(own.statusCode(), 200);
    EXPECT_EQ(own.jsonBody().at("data").as_string(), reader);
    // The query is not part of the path that is matched, so "?x=1" still finds "certificates/rrn".
    EXPECT_EQ(routes(request("GET", "/" + id + "/certificates/rrn?x=1")).statusCode(), 200);
    EXPECT_EQ(routes(request("GET", "/" + make_reader_id(other_reader) + "/address")).statusCode(), 200);
    // The first entry has two spaces because the route path between them is empty.
    EXPECT_EQ(calls, (std::vector<std::string>{"GET  " + reader, "GET certificates/rrn " + reader,
                                               "GET address " + other_reader}));

    expect_bare_not_found(routes(request("GET", "/")), "no reader id");
    expect_bare_not_found(routes(request("GET", "/" + id + "/")), "trailing slash");
    expect_bare_not_found(routes(request("GET", "/" + id + "/unknown")), "unknown path");
    expect_bare_not_found(routes(request("GET", "/" + id + "/ADDRESS")), "path in other case");
    std::string upper = id;
    for (char& c : upper) {
        // The cast to unsigned char keeps the argument in the range toupper accepts. Digits stay
        // as they are, so the case differs from `id` through its letters a to f.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    expect_bare_not_found(routes(request("GET", "/" + upper)), "upper-case id");
    // The table was built while this reader was present, so a 404 now shows that readers are
    // looked up per request and not remembered from construction.
    ScriptedReaders::set({other_reader});
    expect_bare_not_found(routes(request("GET", "/" + id + "/address")), "unplugged reader");
    // Still the three calls from above: none of the refused requests reached a handler.
    EXPECT_EQ(calls.size(), 3u);
}

TEST_F(ReaderRoutes, PreflightAndUnregisteredMethods)
{
    const DynamicReaderListener routes = table(config());
    const HttpResponse notAllowed = routes(request("GET", "/" + id + "/sign"));
    EXPECT_EQ(notAllowed.statusCode(), 405);
    // The path exists, so the refusal carries the CORS header and the page can read the 405.
    EXPECT_EQ(notAllowed.headers().find("Access-Control-Allow-Origin")->second, "https://app.example.com");

    const HttpResponse preflight = routes(request("OPTIONS", "/" + id + "/sign"));
    EXPECT_EQ(preflight.statusCode(), 200);
    // GET is listed although "sign" has just a POST route: the list is not narrowed to the methods
    // of the requested path.
    EXPECT_EQ(preflight.headers().find("Access-Control-Allow-Methods")->second, "GET, OPTIONS, POST");
    expect_bare_not_found(routes(request("OPTIONS", "/" + id + "/unknown")), "pre-flight of an unknown path");
    EXPECT_TRUE(calls.empty());
}

TEST_F(ReaderRoutes, ConsentPerContainer)
{
    orv::test::LogRecorder log;
    const std::string token = orv::test::make_authentication_token("session");
    web::http::http_headers page = origin_only();
    page.add("X-Authentication-Token", token);

    // A container the settings do not list is checked as "reader".
    const VekConfig unlisted = config("beid", VekConsentConfig{true, {"reader"}});
    const DynamicReaderListener readerChecked = table(unlisted);
    // The token is present but nothing has been granted yet, so the gate answers 401 before the
    // handler runs.
    EXPECT_EQ(readerChecked(request("GET", "/" + id, page)).statusCode(), 401);
    EXPECT_TRUE(log.contains(logging::warning, "No valid consent found, request not allowed"));
    orv::vek::consent::VekConsentData grant;
    grant.type = "reader";
    // Granted with the same headers the requests use, since the consent has to be found again from
    // the origin and token of the later request.
    orv::vek::consent::VekConsent::grantConsent(unlisted, page, grant);
    EXPECT_EQ(readerChecked(request("GET", "/" + id, page)).statusCode(), 200);

    // With "all", the container's own name is checked: the consent for "reader" does not do.
    const VekConfig all = config("beid", VekConsentConfig{true, {"all"}});
    const DynamicReaderListener ownChecked = table(all);
    EXPECT_EQ(ownChecked(request("GET", "/" + id, page)).statusCode(), 401);
    EXPECT_TRUE(log.contains(logging::debug, "Consent enabled for container beid"));
    grant.type = "beid";
    orv::vek::consent::VekConsent::grantConsent(all, page, grant);
    EXPECT_EQ(ownChecked(request("GET", "/" + id, page)).statusCode(), 200);

    // A table with an OPTIONS route sends pre-flight requests through the gate to it.
    const DynamicReaderListener withOptions(config("emv", VekConsentConfig{true, {"all"}}),
                                            {route("sign", "POST"), route("sign", "OPTIONS")});
    // No consent was granted for "emv". Without its own OPTIONS route this would be answered 200
    // as a plain pre-flight; with one it is gated like other requests.
    EXPECT_EQ(withOptions(request("OPTIONS", "/" + id + "/sign", page)).statusCode(), 401);
    // Two calls for the two 200 answers; the three 401 answers left no trace.
    EXPECT_EQ(calls.size(), 2u);
}

TEST_F(ReaderRoutes, ExceptionsAnswerTheirCode)
{
    const DynamicReaderListener routes(
        config(), {ReaderRoute{"", "GET", [](const VekConfig&, const HttpRequest&, const std::string&) -> HttpResponse {
                      FRAMEWORK_THROW(readerapi::CardNotPresentException("card removed"));
                  }}});
    const HttpResponse answer = routes(request("GET", "/" + id));
    EXPECT_EQ(answer.statusCode(), 412);
    EXPECT_EQ(answer.jsonBody().serialize(), R"({"code":101,"description":"Card not present","success":false})");

    // A consent check that fails on the token is answered the same way.
    const DynamicReaderListener gated = table(config("", VekConsentConfig{true, {"reader"}}));
    // The request has no X-Authentication-Token header, so the check itself fails and its own code
    // is answered instead of the 401 for a consent not found.
    EXPECT_EQ(gated(request("GET", "/" + id)).jsonBody().at("code").as_integer(), 803);
}

TEST_F(ReaderRoutes, DuplicateRoutesAreRefused)
{
    // The two equal routes are kept apart by a third, so comparing neighbours in the given order
    // would not catch them.
    EXPECT_EQ(orv::test::messageOf<framework::InvalidArgumentException>(
                  [&] { DynamicReaderListener(config(), {route("sign", "POST"), route("a", "GET"), route("sign", "POST")}); }),
              "The list with request handlers should not contain duplicates.");
    // A duplicate needs the same path in the same case and the same method: "Sign" differs from
    // "sign", and GET from POST.
    EXPECT_NO_THROW(DynamicReaderListener(config(), {route("sign", "POST"), route("Sign", "POST"), route("sign", "GET")}));
}

TEST_F(ReaderRoutes, RequestsAreLoggedWithTheirSecretsMasked)
{
    orv::test::LogRecorder log;
    web::http::http_headers headers = origin_only();
    headers.add("X-Encrypted-Pin", "cipher");
    const DynamicReaderListener routes = table(config());
    routes(request("POST", "/" + id + "/sign", headers, value::parse(R"({"pin":"1234","hash":"ab"})")));
    // Members are written in key order, so "hash" precedes "pin" although the request had them the
    // other way round.
    EXPECT_TRUE(log.contains(logging::full, R"("body":{"hash":"ab","pin":"***"})"));
    EXPECT_TRUE(log.contains(logging::full, R"({"key":"X-Encrypted-Pin","value":"***"})"));
    // The two checks above would still pass if another entry leaked a value, so the text of every
    // recorded entry is searched as well.
    for (const auto& entry : log.entries()) {
        EXPECT_EQ(entry.text.find("1234"), std::string::npos) << entry.text;
        EXPECT_EQ(entry.text.find("cipher"), std::string::npos) << entry.text;
    }
}

TEST_F(ReaderRoutes, BehindAPassthroughListenerOverHttps)
{
    orv::test::HttpsRig rig;
    // Has to precede rig.open, because the listener opens with the certificate being served at
    // that moment.
    orv::test::serve_rig_certificate(rig);
    const orv::vek::rest::RestListener listener = rig.open([&](int port) {
        VekConfig c("https://127.0.0.1", port, 60, "uid", (folder / "data").string(), (folder / "cards").string());
        // Shared ownership lets the table live as long as the handler that holds it, beyond the
        // end of this set-up lambda.
        auto routes = std::make_shared<const DynamicReaderListener>(table(c));
        return orv::vek::rest::make_passthrough_listener(
            c, orv::vek::rest::make_uri(c, "beid"), [routes](web::http::http_request incoming) {
                orv::vek::rest::send_response(incoming, (*routes)(HttpRequest(incoming)));
            });
    });
    const orv::test::HttpsClient client = rig.client();
    const orv::test::HeaderList page = {{"Origin", "https://app.example.com"}};

    const orv::test::HttpsReply address = client.request("GET", "/v2/beid/" + id + "/address", page);
    EXPECT_EQ(address.status, 200);
    EXPECT_EQ(address.body, R"({"data":")" + reader + R"(","success":true})");
    const orv::test::HttpsReply preflight = client.request("OPTIONS", "/v2/beid/" + id + "/sign", page);
    EXPECT_EQ(preflight.status, 200);
    EXPECT_EQ(preflight.header("Access-Control-Allow-Methods").value_or(""), "GET, OPTIONS, POST");
    // Sixteen digits like a real id, but belonging to neither scripted reader, so the bare 404
    // must also reach the client without a CORS header.
    const orv::test::HttpsReply unknown = client.request("GET", "/v2/beid/0000000000000000/address", page);
    EXPECT_EQ(unknown.status, 404);
    EXPECT_FALSE(unknown.header("Access-Control-Allow-Origin"));
}

}  // namespace
