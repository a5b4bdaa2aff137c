/*
 * Checks how the JSON bodies of consent requests become the values the consent code works with.
 * Full requests, implicit requests and the username of a grant each have their own parser, and the
 * two alert words are also parsed on their own. Missing members and unknown words raise
 * InvalidArgumentException with a general message, and the log carries the detail, so those tests
 * record the log while they parse. Members of the wrong JSON type raise json_exception instead.
 */
#include "vek/plugin/consent/data/Serializer.hpp"

#include "framework/BasicException.hpp"

#include "support/ExceptionMessage.hpp"
#include "support/LogRecorder.hpp"

#include <gtest/gtest.h>

namespace {

namespace gui = framework::gui;
using orv::vek::consent::Serializer;
using web::json::value;

TEST(ConsentSerializer, ReadsTheRequestWithItsDefaults)
{
    const auto data = Serializer::parseConsentData(
        value::parse(R"({"title":"Zugriff?","text":"Die Seite möchte","days":30.9,"type":"beid","extra":1})"));
    EXPECT_EQ(data.title, "Zugriff?");
    EXPECT_EQ(data.text, "Die Seite möchte");
    // A fractional day count is cut, not rounded: 30.9 gives 30. The unknown member "extra" is
    // ignored, and the three members left out take the defaults checked below.
    EXPECT_EQ(data.days, 30);
    EXPECT_EQ(data.type, "beid");
    EXPECT_EQ(data.alert_level, gui::alert_level_t::warning);
    EXPECT_EQ(data.alert_position, gui::alert_position_t::standard);
    EXPECT_EQ(data.timeout, 10);

    // The alert words are matched without regard to case, so "Error" and "TOP_LEFT" are accepted.
    // A timeout of 0 is a value of its own and must not be replaced by the default of 10.
    const auto worded = Serializer::parseConsentData(value::parse(
        R"({"title":"t","text":"x","days":0,"type":"all","alert_level":"Error","alert_position":"TOP_LEFT","timeout":0})"));
    EXPECT_EQ(worded.alert_level, gui::alert_level_t::error);
    EXPECT_EQ(worded.alert_position, gui::alert_position_t::top_left);
    EXPECT_EQ(worded.timeout, 0);
}

TEST(ConsentSerializer, TheFirstMissingRequiredMemberIsNamed)
{
    const struct {
        const char* body;
        const char* missing;
    } cases[] = {
        {R"({"text":"x","days":1,"type":"all"})", "title"},
        {R"({"title":"t","days":1,"type":"all"})", "text"},
        {R"({"title":"t","text":"x","type":"all"})", "days"},
        {R"({"title":"t","text":"x","days":1})", "type"},
        {R"(null)", "title"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // A new recorder for each row keeps the lines of one body out of the count for the next.
        orv::test::LogRecorder log;
        EXPECT_EQ(orv::test::messageOf<framework::InvalidArgumentException>(
                      [&] { Serializer::parseConsentData(value::parse(c.body)); }),
                  "A required parameter is missing.");
        // Exactly one line means that parsing stops at the first missing member and does not go on
        // to list the others.
        EXPECT_EQ(log.linesStartingWith("JSON field ").size(), 1u);
        EXPECT_TRUE(log.contains(framework::logging::error,
                                 std::string("JSON field \"") + c.missing + "\" not found in input data"));
    }
}

// The challenge becomes the text unchanged, with its space and semicolon. A title or timeout in
// the body has no effect: the title stays empty and the timeout 0, although the body says 5. The
// level is information here, where a full request defaults to warning.
TEST(ConsentSerializer, TheImplicitRequestCarriesItsChallengeAsText)
{
    const auto data = Serializer::parseImplicitConsentData(
        value::parse(R"({"challenge":"Ab 1;x","days":2.9,"type":"beid","title":"ignored","timeout":5})"));
    EXPECT_EQ(data.title, "");
    EXPECT_EQ(data.text, "Ab 1;x");
    EXPECT_EQ(data.days, 2);
    EXPECT_EQ(data.type, "beid");
    EXPECT_EQ(data.alert_level, gui::alert_level_t::information);
    EXPECT_EQ(data.alert_position, gui::alert_position_t::standard);
    EXPECT_EQ(data.timeout, 0);
    // The username comes back exactly as sent, with its padding, and is not decoded.
    EXPECT_EQ(Serializer::parseGrantConsentUsername(value::parse(R"({"username":"aGFzaA==","x":1})")), "aGFzaA==");
}

TEST(ConsentSerializer, TheImplicitAndGrantRequestsNameTheirFirstMissingMember)
{
    const struct {
        const char* body;
        const char* missing;
        // Lambdas without captures convert to this plain pointer, so one table can drive two
        // parsers with different results; the results are dropped because only the refusal
        // matters.
        void (*parse)(const value&);
    } cases[] = {
        {R"({"days":1,"type":"all"})", "challenge", [](const value& v) { Serializer::parseImplicitConsentData(v); }},
        {R"({"challenge":"c","type":"all"})", "days", [](const value& v) { Serializer::parseImplicitConsentData(v); }},
        {R"({"challenge":"c","days":1})", "type", [](const value& v) { Serializer::parseImplicitConsentData(v); }},
        {R"({"user":"x"})", "username", [](const value& v) { Serializer::parseGrantConsentUsername(v); }},
        {R"(null)", "username", [](const value& v) { Serializer::parseGrantConsentUsername(v); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        orv::test::LogRecorder log;
        EXPECT_EQ(orv::test::messageOf<framework::InvalidArgumentException>([&] { c.parse(value::parse(c.body)); }),
                  "A required parameter is missing.");
        EXPECT_TRUE(log.contains(framework::logging::error,
                                 std::string("JSON field \"") + c.missing + "\" not found in input data"));
    }
    // The challenge is present but a number, so this is a type error and not a missing member.
    EXPECT_THROW(Serializer::parseImplicitConsentData(value::parse(R"({"challenge":7,"days":1,"type":"all"})")),
                 web::json::json_exception);
}

TEST(ConsentSerializer, AWordOutsideTheListsIsLoggedAndRefused)
{
    orv::test::LogRecorder log;
    EXPECT_EQ(orv::test::messageOf<framework::InvalidArgumentException>(
                  [] { Serializer::parseAlertLevel(value::string("fatal")); }),
              "The alert level is invalid.");
    EXPECT_TRUE(log.contains(framework::logging::error, "Invalid alert level: fatal"));
    EXPECT_EQ(orv::test::messageOf<framework::InvalidArgumentException>(
                  [] { Serializer::parseAlertPosition(value::string("middle")); }),
              "The alert position is invalid.");
    EXPECT_TRUE(log.contains(framework::logging::error, "Invalid alert position: middle"));
    // A value that is no string fails on its type before it is compared with the known words.
    EXPECT_THROW(Serializer::parseAlertLevel(value::number(1)), web::json::json_exception);
}

}  // namespace
