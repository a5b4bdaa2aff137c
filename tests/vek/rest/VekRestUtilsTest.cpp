/*
 * Checks the helpers in orv::vek::rest that stand between a request's headers and the answer sent
 * back. The tests follow a request's way through them: addresses, the origin and relay-state token
 * read from the headers, the CORS values derived from both, then JSON answers, error codes and the
 * final cpprest response. Most tests pass hand-built headers and a VekConfig straight to the
 * helpers, with no server running. The ContainerCors tests also write allowed origins to a
 * configuration file in a temporary folder, which the helpers consult on later calls with the same
 * config. Several tests record the log, since some failures show up there and not in the answer.
 */
#include "vek/rest/VekRestUtils.hpp"

#include "vek/JwtException.hpp"
#include "vek/VekException.hpp"
#include "vek/container/VekContainerConfig.hpp"

#include "support/ExceptionMessage.hpp"
#include "support/LogRecorder.hpp"
#include "support/TempFolder.hpp"

#include "framework/memory/ByteBuffer.hpp"
#include "framework/memory/LibraryException.hpp"
#include "readerapi/core/CardReaderException.hpp"
#include "readerapi/pcsc/PCSCException.hpp"

#include <cpprest/http_msg.h>
#include <cpprest/producerconsumerstream.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

namespace rest = orv::vek::rest;
namespace logging = framework::logging;
using orv::vek::error_code_t;
using orv::vek::config::VekConfig;
using orv::vek::container::CorsConfig;
using orv::vek::container::VekContainerConfig;
using web::http::http_headers;
using web::json::value;

// Compared as a whole string, so the order of the names and the lack of spaces after the commas
// both count. A relay-state header of a container entry is expected at the end of this list, after
// one more comma.
constexpr char default_headers[] =
    "Accept,Accept-Version,Content-Length,Content-MD5,Content-Type,Date,apikey,Authorization,X-Consumer-JWT,"
    "X-Consumer-Username,X-Authentication-Token,X-Encrypted-Pin,X-Encrypted-Can,X-Language-Code";

// The mixed-case host tells two sources apart: addresses built as a URI come out with "localhost",
// while an origin taken from the configured text keeps "LocalHost". No container configuration
// path is set here, so the CORS helpers echo the caller's origin instead of looking it up in a
// file.
VekConfig service_config()
{
    return VekConfig("https://LocalHost", 10443, 60, "uid", "/nonexistent/data", "/nonexistent/cards");
}

// The result is ordered by header name without regard to letter case, so the order of the entries
// passed in has no effect on the tests that depend on which header is found first.
http_headers headers(std::initializer_list<std::pair<std::string, std::string>> entries)
{
    http_headers result;
    for (const auto& [name, text] : entries) {
        result.add(name, text);
    }
    return result;
}

std::string header_or(const http_headers& answer, const std::string& name, const std::string& missing = "<none>")
{
    std::string text;
    return answer.match(name, text) ? text : missing;
}

TEST(RestAddresses, BaseAndRouteUris)
{
    const VekConfig config = service_config();
    EXPECT_EQ(rest::make_base_uri(config).to_string(), "https://localhost:10443/");
    // Without a route the address ends at the version segment and has no trailing slash, while the
    // base address above does end in one.
    EXPECT_EQ(rest::make_uri(config, "").to_string(), "https://localhost:10443/v2");
    EXPECT_EQ(rest::make_uri(config, "consent/grant").to_string(), "https://localhost:10443/v2/consent/grant");
}

// One row: the header to send, its text, and the origin that get_origin must derive from it.
struct OriginCase {
    std::string name;
    std::string value;
    std::string origin;
};

TEST(RestOrigin, NormalisesOriginOrReferer)
{
    const OriginCase cases[] = {
        {"Origin", "null", "*"},
        {"Origin", "NULL", "*"},
        {"Origin", "file:///home/user/page.html", "*"},
        {"Origin", "", "*"},
        {"Origin", "HTTPS://App.Example.COM", "https://app.example.com"},
        {"Origin", "https://app.example.com/path?query#fragment", "https://app.example.com"},
        {"Referer", "https://app.example.com:8443/page/index.html?x=1", "https://app.example.com:8443"},
        {"Referer", "app.example.com:8080/page", "http://app.example.com:8080"},
        {"Origin", "app.example.com", "http://app.example.com"},
    };
    for (const OriginCase& c : cases) {
        EXPECT_EQ(rest::get_origin(headers({{c.name, c.value}})), c.origin) << c.name << ": " << c.value;
    }
    // Origin wins over Referer when a request carries both, whichever was added first.
    EXPECT_EQ(rest::get_origin(headers({{"Referer", "https://b.example"}, {"Origin", "https://a.example"}})),
              "https://a.example");
    // A Host header does not count as an origin here. Callers that can do without one have to
    // catch this exception or fall back to get_host_origin.
    EXPECT_THROW(rest::get_origin(headers({{"Host", "localhost"}})),
                 orv::vek::VekHttpHeaderOriginRefererMissingException);
}

TEST(RestOrigin, HostOriginFromHostHeaderElseConfiguration)
{
    const VekConfig config = service_config();
    EXPECT_EQ(rest::get_host_origin(headers({{"Host", "127.0.0.1:10443"}}), config), "http://127.0.0.1:10443");
    EXPECT_EQ(rest::get_host_origin(headers({}), config), "https://LocalHost:10443");
}

// The token is the part of the header name after the X-Relay-State- prefix, and the second half of
// the pair is the header's value. The prefix matches in any letter case, but the token keeps its
// own: "x-relay-state-Abc" gives "Abc". A request without such a header belongs to the token
// "default".
TEST(RestContextToken, FirstRelayStateHeaderInNameOrder)
{
    EXPECT_EQ(rest::get_context_token(headers({{"Origin", "x"}})), std::make_pair(std::string("default"), std::string()));
    EXPECT_EQ(rest::get_context_token(headers({{"x-relay-state-Abc", "one"}})),
              std::make_pair(std::string("Abc"), std::string("one")));
    // With several relay-state headers the first by name is used: "alpha" sorts before "zeta"
    // although it was added later and its prefix is in capitals.
    EXPECT_EQ(rest::get_context_token(headers({{"X-Relay-State-zeta", "z"}, {"X-RELAY-STATE-alpha", "a"}})).first,
              "alpha");
    // A prefix with no token after it is an error and does not fall back to "default", unlike a
    // request without the header.
    EXPECT_EQ(orv::test::messageOf<orv::vek::VekHttpHeaderInvalidXRelayStateException>(
                  [] { rest::get_context_token(headers({{"X-Relay-State-", "v"}})); }),
              "Invalid X-Relay-State header in the HTTP headers");
}

// A pre-flight request only names the headers that the page intends to send, so the token has to
// come from the list in Access-Control-Request-Headers. A list without a relay-state name gives
// "default".
TEST(RestContextToken, PreflightTokenFromRequestedHeaders)
{
    EXPECT_EQ(rest::get_options_context_token(headers({{"Access-Control-Request-Headers", "Accept, x-relay-state-abc"}})),
              "abc");
    EXPECT_EQ(rest::get_options_context_token(headers({{"Access-Control-Request-Headers", "Accept,Content-Type"}})),
              "default");
    // Blanks around a list item are not part of the token, so "X-Relay-State- " still counts as a
    // prefix with nothing after it.
    EXPECT_EQ(orv::test::messageOf<orv::vek::VekHttpHeaderInvalidXRelayStateException>([] {
                  rest::get_options_context_token(headers({{"Access-Control-Request-Headers", "Accept, X-Relay-State- "}}));
              }),
              "Invalid X-Relay-State header in the HTTP headers");
    // The list itself is required: a pre-flight without it raises an error, while a list that
    // merely lacks a relay-state name does not.
    EXPECT_EQ(orv::test::messageOf<orv::vek::VekHttpHeaderException>(
                  [] { rest::get_options_context_token(headers({{"Origin", "x"}})); }),
              "Access-Control-Request-Headers header missing in the HTTP headers");
}

TEST(RestNetworkConfig, ServiceRoutesEchoTheOrigin)
{
    const VekConfig config = service_config();
    EXPECT_EQ(rest::get_network_config(config, headers({{"Origin", "https://App.example"}})).access_control_allow_origin,
              "https://app.example");
    EXPECT_EQ(rest::get_network_config(config, headers({{"Host", "localhost:10443"}})).access_control_allow_origin,
              "http://localhost:10443");
    EXPECT_EQ(rest::get_network_config(config, headers({})).access_control_allow_origin, "https://LocalHost:10443");
    // No token is sought without a container configuration file.
    EXPECT_EQ(rest::get_options_network_config(config, headers({{"Origin", "https://a.example"}}))
                  .access_control_allow_origin,
              "https://a.example");
}

// A process serving a container, with its container configuration file in a temporary folder.
class ContainerCors : public ::testing::Test {
protected:
    // The order of these three members matters, because members are initialised in the order of
    // declaration: file is built from folder, and config reads file.
    orv::test::TempFolder folder;
    // Only the path is set up here. The file does not exist until a test calls allow, which
    // MissingFileIsLoggedAndKeepsTheConfiguredValues relies on.
    boost::filesystem::path file{(folder / "config.json").string()};
    VekConfig config = [this] {
        VekConfig c = service_config();
        c.setContainerConfigPath(file);
        return c;
    }();

    // Writes one entry, keyed by the context token, to the file that config points to. The config
    // object does not change, so an entry added between two calls is seen by the second one.
    void allow(const std::string& id, std::vector<std::string> origins)
    {
        VekContainerConfig::upsertCorsConfig(file, CorsConfig{id, std::move(origins)});
    }
    // The headers an answer to a request with these headers carries.
    http_headers answer_headers(const http_headers& request) const
    {
        // Goes through a complete answer because failures are handled there: get_network_config
        // may throw on a bad entry, while building an answer logs a warning and sends the answer
        // without an allowed origin.
        return rest::make_success_response_no_data(config, request).headers();
    }
};

// A request without a relay-state header is checked against the "default" entry. That entry has no
// relay-state header of its own, so the list of allowed headers stays as it is.
TEST_F(ContainerCors, DefaultEntryAllowsItsOriginWithoutExtraHeaders)
{
    allow("default", {"https://app.example.com"});
    const auto network = rest::get_network_config(config, headers({{"Origin", "https://app.example.com"}}));
    EXPECT_EQ(network.access_control_allow_origin, "https://app.example.com");
    EXPECT_EQ(network.access_control_allow_headers, default_headers);
}

TEST_F(ContainerCors, TokenEntryAddsItsRelayStateHeader)
{
    // The default entry allows a different origin, so a match below can only come from the "abc"
    // entry.
    allow("default", {"https://other.example.com"});
    allow("abc", {"https://app.example.com"});
    const auto network = rest::get_network_config(
        config, headers({{"Origin", "https://app.example.com"}, {"X-Relay-State-abc", "state"}}));
    EXPECT_EQ(network.access_control_allow_origin, "https://app.example.com");
    EXPECT_EQ(network.access_control_allow_headers, std::string(default_headers) + ",X-Relay-State-abc");

    // The same entry must be found for the pre-flight, where the token stands in the list of
    // requested headers and not in a header of its own. If the two results differed, the browser
    // would refuse the real request after a good pre-flight, or never send it.
    const auto preflight = rest::get_options_network_config(
        config, headers({{"Origin", "https://app.example.com"}, {"Access-Control-Request-Headers", "X-Relay-State-abc"}}));
    EXPECT_EQ(preflight.access_control_allow_origin, "https://app.example.com");
    EXPECT_EQ(preflight.access_control_allow_headers, std::string(default_headers) + ",X-Relay-State-abc");
}

TEST_F(ContainerCors, NoEntryOrNoMatchKeepsTheConfiguredValues)
{
    allow("default", {"https://app.example.com"});
    // The token "zz" has no entry. The default entry would allow this origin, but it is not used
    // in place of a missing one.
    EXPECT_EQ(rest::get_network_config(config, headers({{"Origin", "https://app.example.com"}, {"X-Relay-State-zz", "1"}}))
                  .access_control_allow_origin,
              "");
    // Here the entry exists and the origin does not match it. The result is the same as for a
    // missing entry, and no exception is raised.
    EXPECT_EQ(rest::get_network_config(config, headers({{"Origin", "https://evil.example.com"}}))
                  .access_control_allow_origin,
              "");
    // Without the header the answer cannot be read by the page.
    EXPECT_EQ(header_or(answer_headers(headers({{"Origin", "https://evil.example.com"}})), "Access-Control-Allow-Origin"),
              "<none>");
}

TEST_F(ContainerCors, FailuresFallBackToTheConfiguredValuesWithAWarning)
{
    // The recorder has to exist before the calls whose warnings are checked further down.
    orv::test::LogRecorder log;
    allow("default", {"*"});
    // A lone "*" is refused under the default id, although AllowedOriginPatterns accepts it under
    // a named token. Called directly, the helper passes the exception on to its caller.
    EXPECT_THROW(rest::get_network_config(config, headers({{"Origin", "https://app.example.com"}})),
                 orv::vek::VekInvalidContainerConfigException);
    // The same request built into an answer does not throw. The allowed origin is left out, the
    // standard list of allowed headers is still sent, and the reason goes to the log.
    const http_headers answer = answer_headers(headers({{"Origin", "https://app.example.com"}}));
    EXPECT_EQ(header_or(answer, "Access-Control-Allow-Origin"), "<none>");
    EXPECT_EQ(header_or(answer, "Access-Control-Allow-Headers"), default_headers);
    EXPECT_TRUE(log.contains(logging::warning, "* is not a valid value for the default cors id"));

    allow("default", {"https://app.example.com"});
    // An empty token, a pre-flight without the requested headers, no origin at all.
    for (const http_headers& request : {headers({{"Origin", "https://app.example.com"}, {"X-Relay-State-", "x"}}),
                                        headers({{"Host", "localhost:10443"}})}) {
        // The Host header does not stand in for a missing origin once a container configuration is
        // in use, unlike in ServiceRoutesEchoTheOrigin.
        EXPECT_EQ(header_or(answer_headers(request), "Access-Control-Allow-Origin"), "<none>");
    }
    // This pre-flight has an origin that the default entry allows, but it does not say which
    // headers it wants. The token cannot be determined, so the allowed origin is left out and a
    // warning is logged.
    const auto preflight =
        rest::make_options_response({"GET"}, config, headers({{"Origin", "https://app.example.com"}})).headers();
    EXPECT_EQ(header_or(preflight, "Access-Control-Allow-Origin"), "<none>");
    EXPECT_TRUE(log.contains(logging::warning, "Access-Control-Request-Headers header missing"));
}

// A missing file is milder than an invalid entry: get_network_config logs a warning itself and
// returns normally, so the direct call needs no handler for it.
TEST_F(ContainerCors, MissingFileIsLoggedAndKeepsTheConfiguredValues)
{
    orv::test::LogRecorder log;
    const auto network = rest::get_network_config(config, headers({{"Origin", "https://app.example.com"}}));
    EXPECT_EQ(network.access_control_allow_origin, "");
    EXPECT_TRUE(log.contains(logging::warning, "Container configuration file not found at " + file.string()));
}

// One row: the pattern stored in the entry, the origin that a request sends, and whether the two
// must match.
struct PatternCase {
    std::string pattern;
    std::string origin;
    bool allowed;
};

// A pattern must cover the whole host and port, and "*" stands for any run of characters, dots
// included. So "*.example.com" matches "a.b.example.com" but not "example.com", which lacks the
// dot in front. In the same way "localhost:*" needs a colon in the origin and does not match a
// plain "localhost".
TEST_F(ContainerCors, AllowedOriginPatterns)
{
    const PatternCase cases[] = {
        {"https://app.example.com", "https://app.example.com", true},
        // Schemes are ignored on both sides.
        {"https://app.example.com", "http://app.example.com", true},
        {"*.example.com", "https://app.example.com", true},
        {"*.example.com", "http://a.b.example.com", true},
        {"*.example.com", "https://example.com", false},
        {"localhost:*", "http://localhost:8080", true},
        {"localhost:*", "http://localhost", false},
        {"app.example.com", "https://app.example.com.evil.org", false},
        // Characters other than "*" are literal: a dot is no wildcard, brackets no group.
        {"app.example.com", "https://appxexample.com", false},
        {"(app).example.com", "https://app.example.com", false},
        {"(app).example.com", "http://(app).example.com", true},
        {"*", "https://anything.example", true},
    };
    int index = 0;
    for (const PatternCase& c : cases) {
        // Each row gets an entry under its own token, "t0" to "t11", so a pattern from an earlier
        // row cannot let a later origin through. A named token is also needed for the "*" row,
        // which the default id would refuse.
        const std::string token = "t" + std::to_string(index++);
        allow(token, {c.pattern});
        const auto network =
            rest::get_network_config(config, headers({{"Origin", c.origin}, {"X-Relay-State-" + token, "1"}}));
        EXPECT_EQ(network.access_control_allow_origin, c.allowed ? rest::get_origin(headers({{"Origin", c.origin}})) : "")
            << c.pattern << " against " << c.origin;
    }
}

// The bodies are compared as text, which works because cpprest writes the keys of an object in
// sorted order by default.
TEST(RestBodies, SuccessAndErrorBodiesAreCompactWithSortedKeys)
{
    const VekConfig config = service_config();
    const http_headers request = headers({{"Origin", "https://app.example.com"}});

    // A success without data still carries the "data" key, with true in place of null, so a client
    // can always read that key. The variant without a data argument gives the same body.
    const rest::HttpResponse noData = rest::make_success_response(value::null(), config, request);
    EXPECT_EQ(noData.statusCode(), 200);
    EXPECT_EQ(noData.jsonBody().serialize(), R"({"data":true,"success":true})");
    EXPECT_EQ(rest::make_success_response_no_data(config, request).jsonBody().serialize(),
              R"({"data":true,"success":true})");

    value data = value::object();
    // The keys are set in the order b, a and expected as a, b in the text.
    data["b"] = value::number(2);
    data["a"] = value::string("x");
    EXPECT_EQ(rest::make_success_response(data, config, request).jsonBody().serialize(),
              R"({"data":{"a":"x","b":2},"success":true})");

    // The two numbers are independent: 412 is the HTTP status, while the 802 in the body comes
    // from the error code, as does the description.
    const rest::HttpResponse failure = rest::make_failure_response(error_code_t::invalid_http_request, 412, config, request);
    EXPECT_EQ(failure.statusCode(), 412);
    EXPECT_EQ(failure.jsonBody().serialize(), R"({"code":802,"description":"Invalid HTTP Request","success":false})");
}

// Request headers are not copied into the answer, so X-Other must not turn up. Answers with a body
// and answers with only a status carry the same four headers.
TEST(RestBodies, AnswersCarryTheCorsAndCacheHeadersOnly)
{
    const VekConfig config = service_config();
    const http_headers request = headers({{"Origin", "https://app.example.com"}, {"X-Other", "kept out"}});
    for (const rest::HttpResponse& answer :
         {rest::make_success_response_no_data(config, request), rest::make_status_response(401, config, request)}) {
        const http_headers& h = answer.headers();
        // The exact count catches a header that the named checks below would miss. A content type
        // is not among them, as it is added on conversion to the cpprest response.
        EXPECT_EQ(h.size(), 4u);
        EXPECT_EQ(header_or(h, "Access-Control-Allow-Origin"), "https://app.example.com");
        EXPECT_EQ(header_or(h, "Access-Control-Allow-Credentials"), "true");
        EXPECT_EQ(header_or(h, "Access-Control-Allow-Headers"), default_headers);
        EXPECT_EQ(header_or(h, "Cache-Control"), "no-cache, no-store, must-revalidate");
    }
    const rest::HttpResponse status = rest::make_status_response(401, config, request);
    EXPECT_EQ(status.statusCode(), 401);
    EXPECT_TRUE(status.jsonBody().is_null());
}

// The methods are joined with a comma and a space in the order given, with no sorting, so a caller
// that wants a fixed order has to supply it. With no methods the header is left out altogether.
TEST(RestBodies, PreflightListsTheMethodsInOrder)
{
    const VekConfig config = service_config();
    const http_headers request = headers({{"Origin", "https://app.example.com"}});
    const rest::HttpResponse three = rest::make_options_response({"GET", "POST", "PUT"}, config, request);
    EXPECT_EQ(three.statusCode(), 200);
    EXPECT_EQ(header_or(three.headers(), "Access-Control-Allow-Methods"), "GET, POST, PUT");
    EXPECT_TRUE(three.jsonBody().is_null());
    EXPECT_EQ(header_or(rest::make_options_response({}, config, request).headers(), "Access-Control-Allow-Methods"),
              "<none>");
}

TEST(RestBodies, AnswersAreLoggedAtFullWithSecretsMasked)
{
    orv::test::LogRecorder log;
    value data = value::object();
    data["pin"] = value::string("1234");
    rest::make_success_response(data, service_config(), headers({{"Origin", "https://a.example"}}));
    // The expected text stops before the outer object closes, which leaves open what follows the
    // body in the log line. The pin's value is masked while its key stays readable.
    EXPECT_TRUE(log.contains(logging::full, R"(--> {"body":{"data":{"pin":"***"},"success":true})"));
    // Goes through the entries of all levels, because a second log line could still show the pin
    // even when the expected one masks it.
    for (const auto& entry : log.entries()) {
        EXPECT_EQ(entry.text.find("1234"), std::string::npos) << entry.text;
    }
}

// An exception_ptr lets exceptions of unrelated types share one array, and it is also the form in
// which make_response takes them.
struct MappingCase {
    std::string name;
    std::exception_ptr exception;
    int code;
};

// Only E is named by the caller, and the types of the constructor arguments are deduced. The
// exception is stored as exactly E, so it is rethrown with its full type and not cut down to a
// base class.
template <class E, class... Args>
MappingCase mapping(const char* name, int code, Args&&... args)
{
    return {name, std::make_exception_ptr(E(std::forward<Args>(args)...)), code};
}

// Where one of these classes derives from another, make_response has to test for the narrower one
// first, or the row of the narrower one fails with the broader code. A new exception class with a
// code of its own needs a row here as well as a handler there. Types with no code of their own,
// such as std::runtime_error, answer 900.
TEST(RestErrorMapping, EveryExceptionClassAnswersItsCodeWith412)
{
    using namespace orv::vek;
    const MappingCase cases[] = {
        mapping<readerapi::CardReaderNotAvailableException>("CardReaderNotAvailableException", 1, "gone"),
        mapping<readerapi::CardNotPresentException>("CardNotPresentException", 101, "no card"),
        mapping<readerapi::CardReaderTimeoutException>("CardReaderTimeoutException", 0, "slow"),
        mapping<readerapi::CardReaderException>("CardReaderException", 0, "reader"),
        mapping<readerapi::pcsc::PCSCException>("PCSCException", 900, 0x8010000c),
        mapping<security::JwtException>("JwtException", 205, "expired", error_code_t::jwt_expired),
        mapping<VekWrongCardException>("VekWrongCardException", 102),
        mapping<framework::InvalidArgumentException>("InvalidArgumentException", 801, "bad"),
        mapping<framework::memory::InvalidHexStringException>("InvalidHexStringException", 801, "bad hex"),
        mapping<framework::memory::InvalidBase64StringException>("InvalidBase64StringException", 801, "bad"),
        mapping<web::json::json_exception>("json_exception", 800, "Key not found"),
        mapping<web::http::http_exception>("http_exception", 802, "broken"),
        mapping<framework::memory::LibraryException>("LibraryException", 300, "no such library"),
        mapping<VekIoNoReadAccessException>("VekIoNoReadAccessException", 351),
        mapping<VekIoNoWriteAccessException>("VekIoNoWriteAccessException", 352, "no"),
        mapping<VekIoNoExecuteAccessException>("VekIoNoExecuteAccessException", 353),
        mapping<VekIoFileTransferException>("VekIoFileTransferException", 354, "no"),
        mapping<VekIoNotificationException>("VekIoNotificationException", 355, "no"),
        mapping<VekIoTypeNotFoundException>("VekIoTypeNotFoundException", 356, "no"),
        mapping<VekIoTypeAlreadyExistsException>("VekIoTypeAlreadyExistsException", 357, "no"),
        mapping<VekIoContentException>("VekIoContentException", 358, "no"),
        mapping<VekIoContainerInfoException>("VekIoContainerInfoException", 359, "no"),
        mapping<VekIoEntityNotFoundException>("VekIoEntityNotFoundException", 360, "no"),
        mapping<VekIoEntityAlreadyExistsException>("VekIoEntityAlreadyExistsException", 361, "no"),
        mapping<VekIoFileAlreadyExistsException>("VekIoFileAlreadyExistsException", 302, "no"),
        mapping<VekIoException>("VekIoException", 301, "no"),
        mapping<VekNoActiveSessionException>("VekNoActiveSessionException", 401, "no"),
        mapping<VekUnknownSessionException>("VekUnknownSessionException", 402),
        mapping<VekSessionException>("VekSessionException", 400, "no"),
        mapping<VekUnknownAgentException>("VekUnknownAgentException", 501),
        mapping<VekNoRegisteredAgentException>("VekNoRegisteredAgentException", 502, "no"),
        mapping<VekAgentException>("VekAgentException", 500),
        mapping<VekFailedToRetrievePinFromDialogException>("VekFailedToRetrievePinFromDialogException", 115, "no"),
        mapping<VekDialogException>("VekDialogException", 114, "no"),
        mapping<VekInvalidContainerConfigException>("VekInvalidContainerConfigException", 902, "no"),
        mapping<VekConfigurationException>("VekConfigurationException", 901, "no"),
        mapping<VekHttpHeaderInvalidXAuthenticationTokenException>("InvalidXAuthenticationToken", 804, "no"),
        mapping<VekHttpHeaderXAuthenticationTokenMissingException>("XAuthenticationTokenMissing", 803, "no"),
        mapping<VekHttpHeaderXRelayStateMissingException>("XRelayStateMissing", 806, "no"),
        mapping<VekHttpHeaderInvalidXRelayStateException>("InvalidXRelayState", 807, "no"),
        mapping<VekHttpHeaderOriginRefererMissingException>("OriginRefererMissing", 805),
        mapping<VekHttpHeaderException>("VekHttpHeaderException", 802, "no"),
        mapping<security::VekSecurityNoPrivateKeyException>("VekSecurityNoPrivateKeyException", 206, "no"),
        mapping<security::VekSecurityLogFileNotAllowedException>("VekSecurityLogFileNotAllowedException", 208, "no"),
        mapping<security::VekSecurityException>("VekSecurityException", 299, "no"),
        mapping<VekException>("VekException", 900, "plain"),
        mapping<std::runtime_error>("runtime_error", 900, "boom"),
    };
    const VekConfig config = service_config();
    for (const MappingCase& c : cases) {
        const rest::HttpResponse answer =
            rest::make_response(config, headers({{"Origin", "https://a.example"}}), c.exception);
        EXPECT_EQ(answer.statusCode(), 412) << c.name;
        EXPECT_EQ(answer.jsonBody().at("code").as_integer(), c.code) << c.name;
        // The description is the fixed text for the code, not the message given to the exception.
        // A row that throws "boom" must therefore not show that word to the client.
        EXPECT_EQ(answer.jsonBody().at("description").as_string(), orv::vek::error_message(error_code_t(c.code)))
            << c.name;
        // Error answers need the allowed origin too, otherwise the browser would keep the code and
        // description from the page.
        EXPECT_EQ(header_or(answer.headers(), "Access-Control-Allow-Origin"), "https://a.example") << c.name;
    }
}

// The exception's own message goes to the log at error level, while the client sees only the
// general text. The request has no headers at all, which must not get in the way of the error
// answer.
TEST(RestErrorMapping, InternalErrorBodyAndLogLine)
{
    orv::test::LogRecorder log;
    const rest::HttpResponse answer =
        rest::make_response(service_config(), headers({}), std::make_exception_ptr(std::runtime_error("card gone")));
    EXPECT_EQ(answer.jsonBody().serialize(), R"({"code":900,"description":"Internal error","success":false})");
    EXPECT_TRUE(log.contains(logging::error, "card gone"));
}

// An int is not derived from std::exception, so make_response lets it through. Callers that must
// answer in every case have to catch such values themselves, as the static listener does.
TEST(RestErrorMapping, SomethingThatIsNoExceptionPropagates)
{
    EXPECT_THROW(rest::make_response(service_config(), headers({}), std::make_exception_ptr(42)), int);
}

// Passing true skips cpprest's check of the content type, which would otherwise reject a body
// marked application/octet-stream. The call to get blocks until the whole body has been read.
std::string body_text(web::http::http_response& response)
{
    return response.extract_utf8string(true).get();
}

// An answer has one of three kinds of body: JSON, none, or a stream. Each kind sets the content
// type by its own rule.
TEST(RestToHttpResponse, BodyKindsAndContentTypes)
{
    value json = value::object();
    json["success"] = value::boolean(true);
    web::http::http_response fromJson = rest::to_http_response(rest::HttpResponse(200, json, headers({{"X-A", "1"}})));
    EXPECT_EQ(fromJson.status_code(), 200);
    EXPECT_EQ(fromJson.headers().content_type(), "application/json");
    EXPECT_EQ(header_or(fromJson.headers(), "X-A"), "1");
    EXPECT_EQ(body_text(fromJson), R"({"success":true})");

    // A content type among the headers stays for a JSON body.
    web::http::http_response kept =
        rest::to_http_response(rest::HttpResponse(200, json, headers({{"Content-Type", "application/vnd.orv+json"}})));
    EXPECT_EQ(kept.headers().content_type(), "application/vnd.orv+json");

    web::http::http_response statusOnly = rest::to_http_response(rest::HttpResponse(401, headers({})));
    EXPECT_EQ(statusOnly.status_code(), 401);
    // A status without a body must leave the response with no stream at all, not with the text
    // "null" that an empty JSON value would give.
    EXPECT_FALSE(statusOnly.body().is_valid());

    const std::string payload = "file content";
    // Gives each response a stream of its own, since reading a stream uses it up.
    const auto stream = [&payload] {
        concurrency::streams::producer_consumer_buffer<uint8_t> buffer;
        // The data is handed over without a promise of a copy, so the payload has to stay valid
        // until the wait returns.
        buffer.putn_nocopy(reinterpret_cast<const uint8_t*>(payload.data()), payload.size()).wait();
        // Closing the write side marks the end of the data. Without it a reader that wants more
        // than the payload would keep waiting.
        buffer.close(std::ios_base::out).wait();
        return buffer.create_istream();
    };
    // For a stream the type passed to the constructor wins over a Content-Type among the headers,
    // the reverse of the JSON case above.
    web::http::http_response typed = rest::to_http_response(
        rest::HttpResponse(headers({{"Content-Type", "application/json"}}), stream(), payload.size(), "text/plain"));
    EXPECT_EQ(typed.headers().content_type(), "text/plain");
    EXPECT_EQ(body_text(typed), payload);

    web::http::http_response untyped =
        rest::to_http_response(rest::HttpResponse(headers({}), stream(), payload.size(), ""));
    EXPECT_EQ(untyped.headers().content_type(), "application/octet-stream");
    EXPECT_EQ(body_text(untyped), payload);
}

}  // namespace
