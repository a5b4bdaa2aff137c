/*
 * Checks the JSON form of one allowed-origins entry: exact text with sorted keys when written, and
 * both members required with the right type when read.
 */
#include "vek/container/CorsConfig.hpp"

#include "support/ExceptionMessage.hpp"

#include <cpprest/json.h>
#include <gtest/gtest.h>

namespace {

using orv::vek::container::CorsConfig;

TEST(CorsConfig, JsonBothWays)
{
    // Holds wildcards and a letter outside ASCII, which must be written as they are.
    const CorsConfig entry{"42-orvanta", {"https://app.example", "https://*.bücher.example:*"}};
    EXPECT_EQ(entry.toJson(),
              R"({"allowedOrigins":["https://app.example","https://*.bücher.example:*"],"id":"42-orvanta"})");
    const CorsConfig read = CorsConfig::fromJson(entry.toJson());
    EXPECT_EQ(read.id, entry.id);
    EXPECT_EQ(read.allowedOrigins, entry.allowedOrigins);
    // An empty list is written and not left out, since the reader requires the key. The extra
    // parentheses keep the macro from splitting the braces at the comma.
    EXPECT_EQ((CorsConfig{"default", {}}.toJson()), R"({"allowedOrigins":[],"id":"default"})");
}

TEST(CorsConfig, ReaderNeedsBothKeys)
{
    using orv::test::messageOf;
    using web::json::json_exception;
    // The first two calls each lack one key; the next two have both, but with a number for the id
    // and a text for the list.
    EXPECT_EQ(messageOf<json_exception>([] { CorsConfig::fromJson(R"({"id":"a"})"); }), "Key not found");
    EXPECT_EQ(messageOf<json_exception>([] { CorsConfig::fromJson(R"({"allowedOrigins":[]})"); }), "Key not found");
    EXPECT_EQ(messageOf<json_exception>([] { CorsConfig::fromJson(R"({"id":1,"allowedOrigins":[]})"); }),
              "not a string");
    EXPECT_EQ(messageOf<json_exception>([] { CorsConfig::fromJson(R"({"id":"a","allowedOrigins":"x"})"); }),
              "not an array");
}

}  // namespace
