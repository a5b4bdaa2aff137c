/*
 * Checks how a query string is split into key and value pairs, and how the value of the one
 * allowed parameter is taken from a whole URI. The list tests flatten the parsed pairs into one
 * string, so order, repeats and empty parts all show in a single comparison. The single-parameter
 * tests tell three results apart: no value, a value that may be empty, and an exception, before
 * which the offending parameters are logged as warnings.
 */
#include "vek/rest/QueryReader.hpp"

#include "framework/BasicException.hpp"

#include "support/ExceptionMessage.hpp"
#include "support/LogRecorder.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using orv::vek::rest::QueryDecoding;
using orv::vek::rest::readQueryParameters;
using orv::vek::rest::readSingleQueryParameter;

// An empty list gives an empty string, while a parameter with neither key nor value would give
// "[|]", so a skipped separator cannot pass for an empty parameter.
std::string listed(const std::string& query, QueryDecoding decoding)
{
    std::string text;
    for (const auto& parameter : readQueryParameters(query, decoding)) {
        text += "[" + parameter.key + "|" + parameter.value + "]";
    }
    return text;
}

TEST(QueryReader, ListsEveryParameterInOrder)
{
    // Splitting comes before decoding: "a=%26&b=%3D" is cut at its literal "&", and the decoded
    // "&" and "=" stay inside their values. Within one part the first "=" separates, so "a=b=c"
    // has the value "b=c".
    const struct {
        const char* query;
        QueryDecoding decoding;
        const char* parameters;
    } cases[] = {
        {"", QueryDecoding::none, ""},
        {"a=1", QueryDecoding::none, "[a|1]"},
        {"a=1&b=2;c=3", QueryDecoding::none, "[a|1][b|2][c|3]"},
        // The HTTP library's splitter keeps only the last of these.
        {"filter=rn&filter=address", QueryDecoding::none, "[filter|rn][filter|address]"},
        // ... and drops this one.
        {"session-id", QueryDecoding::none, "[session-id|]"},
        {"session-id=", QueryDecoding::none, "[session-id|]"},
        {"=x", QueryDecoding::none, "[|x]"},
        {"a=b=c", QueryDecoding::none, "[a|b=c]"},
        {"a=1&&b=2&", QueryDecoding::none, "[a|1][b|2]"},
        {"&;", QueryDecoding::none, ""},
        {"k%20y=v%2Cw", QueryDecoding::none, "[k%20y|v%2Cw]"},
        {"k%20y=v%2Cw", QueryDecoding::percent, "[k y|v,w]"},
        {"a=%26&b=%3D", QueryDecoding::percent, "[a|&][b|=]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(listed(c.query, c.decoding), c.parameters) << c.query;
    }
}

TEST(QueryReader, RefusesBadPercentEncodingOnlyWhenDecoding)
{
    // In turn: digits that are not hexadecimal, an escape cut short by the end, and a broken
    // escape in the key. Left undecoded, each is one ordinary parameter.
    for (const char* query : {"a=%zz", "a=%4", "%=1"}) {
        EXPECT_EQ(orv::test::messageOf<framework::InvalidArgumentException>(
                      [&] { readQueryParameters(query, QueryDecoding::percent); }),
                  "The query is not correctly percent-encoded.")
            << query;
        EXPECT_EQ(readQueryParameters(query, QueryDecoding::none).size(), 1u) << query;
    }
}

std::optional<std::string> single(const std::string& uri, QueryDecoding decoding = QueryDecoding::none)
{
    return readSingleQueryParameter(web::uri(uri), "session-id", decoding);
}

TEST(QueryReader, GivesTheValueOfTheOneAllowedParameter)
{
    // A query without parameters gives nullopt; a name that is present without a value gives an
    // empty string instead.
    EXPECT_EQ(single("/r/atr"), std::nullopt);
    EXPECT_EQ(single("/r/atr?"), std::nullopt);
    EXPECT_EQ(single("/r/atr?session-id=abc"), "abc");
    EXPECT_EQ(single("/r/atr?session-id="), "");
    EXPECT_EQ(single("/r/atr?session-id"), "");
    EXPECT_EQ(single("/r/atr?session-id=a%2Db"), "a%2Db");
    EXPECT_EQ(single("/r/atr?session-id=a%2Db", QueryDecoding::percent), "a-b");
}

TEST(QueryReader, RefusesOtherNamesAndMoreThanOneParameterAfterLoggingThem)
{
    // Names compare case-sensitively. With two parameters the count decides the message, even if
    // one of them has a wrong name or both have the allowed one. The warnings are a headline, then
    // one "key = value" line per parameter in query order.
    const struct {
        const char* uri;
        const char* message;
        std::vector<std::string> warnings;
    } cases[] = {
        {"/r/atr?x=1", "Only \"session-id\" is an allowed query parameter.",
         {"Incorrect query parameter specified", "x = 1"}},
        {"/r/atr?Session-Id=1", "Only \"session-id\" is an allowed query parameter.",
         {"Incorrect query parameter specified", "Session-Id = 1"}},
        {"/r/atr?x", "Only \"session-id\" is an allowed query parameter.",
         {"Incorrect query parameter specified", "x = "}},
        {"/r/atr?session-id=A&x=1", "Only a single query parameter is allowed.",
         {"Multiple query parameters specified", "session-id = A", "x = 1"}},
        {"/r/atr?session-id=A&session-id=B", "Only a single query parameter is allowed.",
         {"Multiple query parameters specified", "session-id = A", "session-id = B"}},
        {"/r/atr?session-id=A&session-id", "Only a single query parameter is allowed.",
         {"Multiple query parameters specified", "session-id = A", "session-id = "}},
    };
    for (const auto& c : cases) {
        // A fresh recorder per case keeps the warnings of one case out of the next.
        orv::test::LogRecorder log;
        EXPECT_EQ(orv::test::messageOf<framework::InvalidArgumentException>([&] { single(c.uri); }), c.message)
            << c.uri;
        std::vector<std::string> warnings;
        for (const auto& entry : log.entries()) {
            if (entry.level == framework::logging::warning) {
                warnings.push_back(entry.text);
            }
        }
        EXPECT_EQ(warnings, c.warnings) << c.uri;
    }
}

}  // namespace
