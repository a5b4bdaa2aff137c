/*
 * Pins the JSON text that requests and responses are written to, and what the readers accept back.
 * Headers travel as an array of key and value objects, a body is optional, and the remaining
 * members are required. Exact strings are compared, so member order and header order are part of
 * what is checked. The reading tests remove or distort one part of a valid document at a time and
 * look at the JSON library's error.
 */
#include "vek/rest/HttpJson.hpp"
#include "support/ExceptionMessage.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace orv::vek::rest;

// The message of the JSON library's error raised by `action`.
template <class Action>
std::string jsonError(Action&& action)
{
    return orv::test::messageOf<web::json::json_exception>(action);
}

// Built so that order matters: "pin" comes before "b", and the lower-case "accept" after "Origin".
// The percent-encoded query shows whether URIs are passed on without decoding.
HttpRequest sampleRequest()
{
    web::http::http_headers headers;
    headers.add("Origin", "https://app.example");
    headers.add("accept", "application/json");
    headers.add("X-Relay-State-abc", "v");
    return HttpRequest(web::uri("/v2/beid/0000000012345678/address?x=%C3%A9"), web::uri("/address?x=%C3%A9"), "POST",
                       headers, web::json::value::parse(R"({"pin":"1234","b":[1,2]})"));
}

TEST(RequestJson, WriterText)
{
    // "accept" is written before "Origin", which is an order ignoring case; by byte value the
    // capital O (4f) would come before a (61). Object members are sorted too, so "b" precedes
    // "pin".
    EXPECT_EQ(request_to_json(sampleRequest()),
              R"({"body":{"b":[1,2],"pin":"1234"},"headers":[{"key":"accept","value":"application/json"},)"
              R"({"key":"Origin","value":"https://app.example"},{"key":"X-Relay-State-abc","value":"v"}],)"
              R"("method":"POST","relative-uri":"/address?x=%C3%A9",)"
              R"("request-uri":"/v2/beid/0000000012345678/address?x=%C3%A9"})");
}

TEST(RequestJson, RoundTrip)
{
    const HttpRequest original = sampleRequest();
    const HttpRequest read = request_from_json(request_to_json(original));
    EXPECT_EQ(read.method(), original.method());
    EXPECT_EQ(read.requestUri(), original.requestUri());
    EXPECT_EQ(read.relativeUri(), original.relativeUri());
    EXPECT_EQ(read.jsonBody(), original.jsonBody());
    // The text has a single "body" member and it holds the JSON value, so a request that was read
    // back has no raw bytes.
    EXPECT_TRUE(read.body().empty());
    ASSERT_EQ(read.headers().size(), original.headers().size());
    for (const auto& [name, value] : original.headers()) {
        EXPECT_EQ(read.headers().find(name)->second, value) << name;
    }
}

TEST(RequestJson, BodyAbsentOrNullIsNull)
{
    // Everything but the body, without braces, so that a body member can be put in front of it.
    const char* base = R"("headers":[],"method":"GET","relative-uri":"/","request-uri":"/v2")";
    EXPECT_TRUE(request_from_json(std::string("{") + base + "}").jsonBody().is_null());
    EXPECT_TRUE(request_from_json(std::string("{\"body\":null,") + base + "}").jsonBody().is_null());
}

TEST(RequestJson, RequiredMembers)
{
    const std::string complete = R"({"headers":[],"method":"GET","relative-uri":"/","request-uri":"/v2"})";
    for (const char* key : {"headers", "method", "relative-uri", "request-uri"}) {
        web::json::value json = web::json::value::parse(complete);
        // Starts again from the complete text in each round, so exactly one member is absent and
        // the error can be traced to it. "body" is not in the list because it may be left out.
        json.erase(key);
        EXPECT_EQ(jsonError([&] { request_from_json(json.serialize()); }), "Key not found") << key;
    }
}

TEST(HeadersJson, RepeatedNamesJoinIgnoringCase)
{
    const web::http::http_headers headers = headers_from_json(web::json::value::parse(
        R"([{"key":"Origin","value":"a"},{"key":"ORIGIN","value":"b"},{"key":"Accept","value":"c"}])"));
    ASSERT_EQ(headers.size(), 2u);
    const auto origin = headers.find("origin");
    // The spelling of the first occurrence is kept, and later values are appended after a comma
    // and a space: "a" then "b" gives "a, b".
    EXPECT_EQ(origin->first, "Origin");
    EXPECT_EQ(origin->second, "a, b");
    EXPECT_EQ(headers.find("accept")->second, "c");
}

TEST(HeadersJson, EachEntryNeedsKeyAndValueAsStrings)
{
    EXPECT_EQ(jsonError([] { headers_from_json(web::json::value::parse(R"([{"key":"Origin"}])")); }),
              "Key not found");
    EXPECT_EQ(jsonError([] { headers_from_json(web::json::value::parse(R"([{"value":"a"}])")); }), "Key not found");
    EXPECT_EQ(jsonError([] { headers_from_json(web::json::value::parse(R"([{"key":1,"value":"a"}])")); }),
              "not a string");
    // A lone object is refused even though it looks like a header entry; the array is required for
    // a single header too.
    EXPECT_EQ(jsonError([] { headers_from_json(web::json::value::parse(R"({"key":"a"})")); }), "not an array");
}

TEST(ResponseJson, WriterTextAndRoundTrip)
{
    web::http::http_headers headers;
    headers.add("Cache-Control", "no-cache");
    headers.add("Access-Control-Allow-Credentials", "true");
    const HttpResponse response(200, web::json::value::parse(R"({"success":true,"data":true})"), headers);
    const std::string text = response_to_json(response);
    EXPECT_EQ(text,
              R"({"body":{"data":true,"success":true},"headers":[{"key":"Access-Control-Allow-Credentials",)"
              R"("value":"true"},{"key":"Cache-Control","value":"no-cache"}],"status-code":200})");

    const HttpResponse read = response_from_json(text);
    EXPECT_EQ(read.statusCode(), 200);
    EXPECT_EQ(read.jsonBody(), response.jsonBody());
    EXPECT_EQ(read.headers().find("cache-control")->second, "no-cache");
    // Writing what was read gives the identical text, so nothing the writer puts out is lost or
    // reordered by the reader.
    EXPECT_EQ(response_to_json(read), text);

    // A null body is left out instead of being written as null, which the reader treats alike.
    EXPECT_EQ(response_to_json(HttpResponse(401, {})), R"({"headers":[],"status-code":401})");
}

TEST(ResponseJson, ReaderStatusAndBody)
{
    const HttpResponse plain = response_from_json(R"({"headers":[],"status-code":200})");
    EXPECT_EQ(plain.statusCode(), 200);
    EXPECT_TRUE(plain.jsonBody().is_null());
    // A fraction is cut off, not rounded: 412.9 gives 412 and not 413.
    EXPECT_EQ(response_from_json(R"({"headers":[],"status-code":412.9})").statusCode(), 412);

    EXPECT_EQ(jsonError([] { response_from_json(R"({"status-code":200})"); }), "Key not found");
    EXPECT_EQ(jsonError([] { response_from_json(R"({"headers":[]})"); }), "Key not found");
    // An empty object holds no headers either, but its type is still checked.
    EXPECT_EQ(jsonError([] { response_from_json(R"({"headers":{},"status-code":200})"); }), "not an array");
    EXPECT_EQ(jsonError([] { response_from_json(R"({"headers":[],"status-code":"200"})"); }), "not a number");
    // These do not fit an unsigned 16-bit status. Converted without a check, -1 would turn into
    // 65535 and 65536 into 0, so they must raise an error; its wording is left open.
    for (const char* status : {"-1", "65536", "1e300"}) {
        EXPECT_NE(jsonError([&] { response_from_json(std::string(R"({"headers":[],"status-code":)") + status + "}"); }),
                  "no error")
            << status;
    }
    EXPECT_THROW(response_from_json("not json"), web::json::json_exception);
}

TEST(HttpResponse, StreamConstructorAndMoves)
{
    web::http::http_headers headers;
    headers.add("Content-Disposition", "attachment");
    // The stream is default-constructed and is not read here; length and type are taken from the
    // arguments, and the status is 200 without being passed.
    HttpResponse streamed(headers, concurrency::streams::istream(), 42, "application/pdf");
    EXPECT_EQ(streamed.statusCode(), 200);
    EXPECT_EQ(streamed.contentLength(), 42u);
    EXPECT_EQ(streamed.contentType(), "application/pdf");
    EXPECT_TRUE(streamed.jsonBody().is_null());

    const HttpResponse moved = std::move(streamed);
    EXPECT_EQ(moved.contentLength(), 42u);
    // A defaulted move would leave the number 42 behind in the source, so this checks that the
    // length is reset explicitly.
    EXPECT_EQ(streamed.contentLength(), 0u);  // NOLINT(bugprone-use-after-move): moved-from state is specified
    EXPECT_TRUE(streamed.jsonBody().is_null());
    EXPECT_TRUE(streamed.headers().empty());
}

}  // namespace
