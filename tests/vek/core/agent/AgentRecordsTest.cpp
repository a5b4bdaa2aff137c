/*
 * Takes agent records through JSON and back: parsing a registration, writing the full form and the
 * form for pages, and reading the answer to a registration. Most cases start from one complete
 * record, remove or replace a key, and look at the exception text or the parsed fields. The text
 * form of the last update and the challenge generator are checked on their own. The closing case
 * covers the keyed hash of user names, which depends on an environment variable and so is compared
 * before, during and after a change of it.
 */
#include "vek/core/agent/AgentInfo.hpp"
#include "vek/core/agent/AgentSerializer.hpp"
#include "vek/security/HashedIdentity.hpp"

#include "support/ExceptionMessage.hpp"
#include "support/ScopedEnvironment.hpp"

#include "framework/BasicException.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace {

using orv::vek::agent::agent_type_t;
using orv::vek::agent::AgentInfo;
using orv::vek::agent::Serializer;
using web::json::value;

// Gives a complete record with one key taken out, or the whole record when the name is empty. Its
// last_update is "x", which is no time, so a record that still parses shows that the parser does
// not read that text.
value record_without(const std::string& missing)
{
    value json = value::parse(
        R"({"type":"service","port":50123,"hostname":"h","username":"u","challenge":"c","last_update":"x"})");
    if (!missing.empty()) {
        json.erase(missing);
    }
    return json;
}

// Parses only for the exception. A record that parses gives "no error", which the check without
// last_update relies on.
std::string missing_message(const value& json)
{
    return orv::test::messageOf<framework::InvalidArgumentException>([&] { Serializer::parseAgentInfo(json); });
}

TEST(AgentRecords, EveryRequiredKeyIsChecked)
{
    for (const char* key : {"type", "port", "hostname", "username", "challenge"}) {
        EXPECT_EQ(missing_message(record_without(key)), "A required parameter is missing.") << key;
    }
    // The one optional key: the parser stamps the record with its own time instead.
    EXPECT_EQ(missing_message(record_without("last_update")), "no error");
    EXPECT_EQ(orv::test::messageOf<framework::InvalidArgumentException>(
                  [] { Serializer::parseRetrieveAgentInput(value::object()); }),
              "A required parameter is missing.");
}

TEST(AgentRecords, TypeWordsInAnyCaseAndNothingElse)
{
    // An empty optional marks a word that must be refused. "Citrix" and "SERVICE" pass because
    // case is ignored.
    const struct {
        const char* word;
        std::optional<agent_type_t> type;
    } cases[] = {{"service", agent_type_t::service}, {"SERVICE", agent_type_t::service},
                 {"Citrix", agent_type_t::citrix},   {"citrix", agent_type_t::citrix},
                 {"client", std::nullopt},           {"", std::nullopt}};
    for (const auto& c : cases) {
        value json = record_without("");
        json["type"] = value::string(c.word);
        if (c.type) {
            EXPECT_EQ(Serializer::parseAgentInfo(json).type(), *c.type) << c.word;
        } else {
            // A key that is present with a bad word gives another message than a missing key, and
            // the empty word counts as present.
            EXPECT_EQ(missing_message(json), "Unsupported agent type") << c.word;
        }
    }
}

TEST(AgentRecords, ParsedRecordKeepsItsFieldsWithTheTimeOfParsing)
{
    value json = record_without("");
    // The fraction is cut off and not rounded: 50123.9 becomes 50123.
    json["port"] = value::number(50123.9);
    // An empty challenge is accepted as given. An agent that has not registered yet sends exactly
    // that.
    json["challenge"] = value::string("");
    // Read from the record's own clock before parsing, so it is a lower bound for the stamp.
    const auto before = AgentInfo::clock::now();
    const AgentInfo info = Serializer::parseAgentInfo(json);
    EXPECT_EQ(info.port(), 50123u);
    EXPECT_EQ(info.hostname(), "h");
    EXPECT_EQ(info.username(), "u");
    EXPECT_EQ(info.challenge(), "");
    EXPECT_GE(info.lastUpdate(), before);
    // A text where a string belongs is the JSON library's error.
    json["hostname"] = value::number(1);
    EXPECT_THROW(Serializer::parseAgentInfo(json), web::json::json_exception);
}

TEST(AgentRecords, PagesNeverSeeTheChallenge)
{
    AgentInfo info(agent_type_t::citrix, 4242, "h", "u", "secret");
    // The full form carries the challenge, which the registering agent has to send along; only the
    // form for pages leaves it out.
    const value full = Serializer::serialize(info);
    EXPECT_EQ(full.at("challenge").as_string(), "secret");
    EXPECT_EQ(full.at("type").as_string(), "citrix");
    EXPECT_EQ(full.at("port").as_integer(), 4242);

    const value page = Serializer::serializeForPage(std::vector<AgentInfo>{info});
    ASSERT_EQ(page.size(), 1u);
    EXPECT_FALSE(page.at(0).has_field("challenge"));
    EXPECT_EQ(page.at(0).at("username").as_string(), "u");
    EXPECT_EQ(page.at(0).at("last_update").as_string(), orv::vek::agent::to_iso_local_time(info.lastUpdate()));
    // No agents must still give an array, not null, so that a page can walk through it.
    EXPECT_EQ(Serializer::serializeForPage(std::vector<AgentInfo>{}).serialize(), "[]");
}

TEST(AgentRecords, LastUpdateShowsMicrosecondsOnlyWhenThereAreSome)
{
    // A whole second, so no fraction is due. The text is in local time, so only its shape is
    // checked and not its digits: 10 for the date, the T and 8 for the time make 19.
    const auto whole = AgentInfo::clock::from_time_t(1700000000);
    const std::string plain = orv::vek::agent::to_iso_local_time(whole);
    EXPECT_EQ(plain.size(), 19u) << plain;
    EXPECT_TRUE(std::regex_match(plain, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)"))) << plain;
    // The fraction is padded to six digits: 7 microseconds become ".000007", not ".7".
    const std::string fine = orv::vek::agent::to_iso_local_time(whole + std::chrono::microseconds(7));
    EXPECT_EQ(fine, plain + ".000007");
}

TEST(AgentRecords, ChallengesAreFreshVersionFourUuids)
{
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        const std::string challenge = orv::vek::agent::generate_challenge();
        // The 4 that opens the third group is the version, and 8, 9, a or b opening the fourth is
        // the variant. Upper-case digits would not match.
        EXPECT_TRUE(std::regex_match(challenge,
                                     std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
            << challenge;
        seen.insert(challenge);
    }
    // A set drops duplicates, so 64 entries mean that no challenge came twice.
    EXPECT_EQ(seen.size(), 64u);
    AgentInfo info(agent_type_t::service, 1, "h", "u", "old");
    info.renewChallenge();
    EXPECT_NE(info.challenge(), "old");
}

TEST(AgentRecords, RegistrationAnswerRoundTrips)
{
    const value json = Serializer::serialize(orv::vek::agent::RegistrationAnswer{"c", 5});
    EXPECT_EQ(Serializer::parseRegistrationAnswer(json), (orv::vek::agent::RegistrationAnswer{"c", 5}));
    // An answer without its interval is refused and not filled with a default.
    EXPECT_THROW(Serializer::parseRegistrationAnswer(value::parse(R"({"challenge":"c"})")),
                 framework::InvalidArgumentException);
}

TEST(HashedIdentity, LowerCasedNameUnderTheIntegrityKey)
{
    namespace security = orv::vek::security;
    const std::string root = security::hashed_identity("root");
    // 44 characters is what 32 bytes take up in padded Base64.
    EXPECT_EQ(root.size(), 44u);
    EXPECT_EQ(security::hashed_identity("ROOT"), root);
    EXPECT_NE(security::hashed_identity("root2"), root);
    // Only ASCII letters are lowered: other bytes stay as they are.
    EXPECT_NE(security::hashed_identity("\xC3\x89"), security::hashed_identity("\xC3\xA9"));
    // User id 0 is root, so looking up the name and hashing it must give the same value as hashing
    // "root" directly.
    EXPECT_EQ(security::hashed_user_name_of(0), root);
    // An id without an account gives an empty text, not the hash of an empty name.
    EXPECT_EQ(security::hashed_user_name_of(4000000000u), "");
    {
        // The key is looked up again for a later call and not kept from the first: the hash
        // changes while the variable is set and returns to its old value once the scope restores
        // it.
        const orv::test::ScopedEnvironment key("ORV_INTEGRITY_KEY", std::string(64, 'a'));
        EXPECT_NE(security::hashed_identity("root"), root);
    }
    EXPECT_EQ(security::hashed_identity("root"), root);
}

}  // namespace
