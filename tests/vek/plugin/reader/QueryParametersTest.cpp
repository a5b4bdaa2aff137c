/*
 * Pins down how the query string of a card-readers request becomes an optional filter. No query
 * gives no filter, one "card-inserted" parameter with an exact lower-case value gives true or
 * false, and the other queries tried here must raise an InvalidArgumentException whose message is
 * compared in full.
 */
#include "vek/plugin/reader/QueryParameters.hpp"

#include "framework/BasicException.hpp"

#include "support/ExceptionMessage.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using orv::vek::reader::extractCardInsertedFromQueryParameters;

std::optional<bool> filter(const std::string& uri)
{
    return extractCardInsertedFromQueryParameters(web::uri(uri));
}

TEST(CardInsertedQuery, GivesTheFilterOfTheOneAllowedParameter)
{
    EXPECT_EQ(filter("/v2/card-readers"), std::nullopt);
    EXPECT_EQ(filter("/v2/card-readers?card-inserted=true"), true);
    EXPECT_EQ(filter("/v2/card-readers?card-inserted=false"), false);
}

TEST(CardInsertedQuery, RefusesOtherValuesNamesAndCounts)
{
    // The rows break one rule each: the value, the name, then the number of parameters. A repeated
    // name counts as two parameters, so "card-inserted=true&card-inserted=false" gets the message
    // about the count, not one about its values.
    const struct {
        const char* uri;
        const char* message;
    } cases[] = {
        {"/v2/card-readers?card-inserted=TRUE", "The query parameter value is invalid."},
        {"/v2/card-readers?card-inserted=1", "The query parameter value is invalid."},
        // Without "=" the parameter is there, with an empty value.
        {"/v2/card-readers?card-inserted", "The query parameter value is invalid."},
        {"/v2/card-readers?inserted=true", "Only \"card-inserted\" is an allowed query parameter."},
        {"/v2/card-readers?card-inserted=true&x=1", "Only a single query parameter is allowed."},
        {"/v2/card-readers?card-inserted=true&card-inserted=false", "Only a single query parameter is allowed."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(orv::test::messageOf<framework::InvalidArgumentException>([&] { filter(c.uri); }), c.message)
            << c.uri;
    }
}

}  // namespace
