// The identification route in process over HTTPS, with the fake program in place of the dialog
// process: what is started, what is answered and what consent is stored.
#include "vek/plugin/identification/IdentificationPlugin.hpp"

#include "vek/consent/VekConsent.hpp"
#include "vek/consent/data/VekConsentInfo.hpp"
#include "vek/plugin/PluginHostRig.hpp"

#include "support/FakeProgramCalls.hpp"
#include "support/LogRecorder.hpp"
#include "support/ReplyChecks.hpp"
#include "support/ScopedEnvironment.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace logging = framework::logging;
using orv::test::HeaderList;
using orv::test::HttpsReply;
using orv::test::PluginHostRig;
using orv::test::ScopedEnvironment;
using orv::test::failure_code;
using orv::test::success_flag;
using orv::vek::consent::VekConsentInfo;

// Each test must open the plug-in before it posts or reads records, since the registry and the
// server come from the rig's open().
class IdentificationPluginTest : public ::testing::Test {
protected:
    // The default lists "all" in the consent settings, so consent for "all" needs a stored record;
    // the last test passes another list to see the opposite.
    void open(std::vector<std::string> consentContainers = {"all"})
    {
        // Set before rig.open(), so that the plug-in is created with the fake program already in
        // place.
        rig.execPath = ORV_FAKE_VEK_SERVICE;
        plugin = rig.open(
            [](const orv::vek::VekRegistry& registry) {
                return std::make_unique<orv::vek::ident::IdentificationPlugin>(registry);
            },
            orv::vek::config::run_mode_t::client, std::move(consentContainers));
    }

    // The defaults make a well-formed request, so a test of a fault changes just the part it is
    // about.
    HttpsReply post(const std::string& body, const std::string& path = "/v2/identification/clipboard",
                    const HeaderList& headers = PluginHostRig::pageHeaders(),
                    const std::string& contentType = "application/json") const
    {
        return rig.https.client().request("POST", path, headers, body, contentType);
    }

    // The fake dialog process ends with this code.
    void dialogEndsWith(int code) { exitCode.emplace("ORV_FAKE_EXIT_CODE", std::to_string(code)); }

    // Loaded afresh on each call, so it shows what was stored and not what the plug-in holds in
    // memory.
    std::vector<VekConsentInfo> records() const { return VekConsentInfo::load(rig.registry->getConfig()); }

    // The rig comes first because calls needs its folder, and the plug-in last so that it is
    // destroyed before the registry it was built on.
    PluginHostRig rig;
    const orv::test::FakeProgramCalls calls{rig.folder / "calls"};
    // Gives the plug-in a desktop session to find even on a machine without one; the fake program
    // stands in for the dialog, so no such display has to exist.
    const ScopedEnvironment display{"DISPLAY", ":orv-test"};
    // Optional so that a test can change the code midway: emplace() destroys the old setting
    // before it makes the new one.
    std::optional<ScopedEnvironment> exitCode;
    std::unique_ptr<orv::vek::ident::IdentificationPlugin> plugin;
};

TEST_F(IdentificationPluginTest, ARecognisedChallengeGivesLastingConsentForEveryContainer)
{
    open();
    dialogEndsWith(0);
    const orv::test::LogRecorder log;
    // Blanks and shell characters are part of the one argument; the path below the route is
    // served alike.
    const std::string challenge = " Ab  c \"q\";touch " + (rig.folder / "made").string();
    web::json::value body = web::json::value::object();
    body["challenge"] = web::json::value::string(challenge);
    // A member the route does not know must not lead to an error.
    body["other"] = web::json::value::number(1);
    const HttpsReply reply = post(body.serialize(), "/v2/identification/clipboard/x/y");
    EXPECT_EQ(success_flag(reply), true);
    // One line equal to the whole challenge shows that the program ran once and that blanks and
    // quotes arrived unchanged.
    EXPECT_EQ(calls.lines(), std::vector<std::string>{"clipboard " + challenge});
    // Had a shell read the argument, the part after the semicolon would have created this file.
    EXPECT_FALSE(std::filesystem::exists(rig.folder / "made"));
    EXPECT_TRUE(log.contains(logging::debug, "Handled POST identification by clipboard"));

    const auto stored = records();
    // ASSERT, because the lines below read the first record.
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].type, "all");
    EXPECT_EQ(stored[0].origin, "https://app.example.com");
    // A date this far ahead is how lasting consent is stored.
    EXPECT_EQ(stored[0].expiration_date, boost::gregorian::date(9999, 12, 31));
    web::http::http_headers headers;
    for (const auto& [name, value] : PluginHostRig::pageHeaders()) {
        headers.add(name, value);
    }
    // The container name appears nowhere in the record, so the answer must come from the type
    // "all".
    EXPECT_TRUE(orv::vek::consent::VekConsent::hasConsent(rig.registry->getConfig(), headers, "any-container"));

    // Held already: recognised again, nothing more stored.
    const std::string before = orv::test::readFile(rig.data / "orv_consent.json");
    EXPECT_EQ(success_flag(post(R"({"challenge":"again"})")), true);
    // Comparing the whole file catches a rewritten record as well as a second one.
    EXPECT_EQ(orv::test::readFile(rig.data / "orv_consent.json"), before);
}

TEST_F(IdentificationPluginTest, WhatIsNotRecognisedStoresNothing)
{
    open();
    // An exit code other than 0 means not recognised, even 801, which elsewhere is an error code.
    // In the last row the program would report 0, so a false answer proves that it was not
    // consulted.
    const struct {
        const char* body;
        int exitCode;
        bool started;
    } cases[] = {
        {R"({"challenge":"wrong"})", 1, true},
        {R"({"challenge":"wrong"})", 801, true},
        // An empty challenge never matches, whatever the clipboard holds: nothing is started.
        {R"({"challenge":""})", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // Calls add up over the requests, so the count below needs a fresh start in each round.
        calls.clear();
        dialogEndsWith(c.exitCode);
        EXPECT_EQ(success_flag(post(c.body)), false);
        EXPECT_EQ(calls.lines().size(), c.started ? 1u : 0u);
    }
    EXPECT_TRUE(records().empty());
}

TEST_F(IdentificationPluginTest, WithoutADesktopSessionNothingIsStarted)
{
    open();
    // With exit code 0 a started program would give true, so the false below can only come from
    // the missing session.
    dialogEndsWith(0);
    // Overrides the fixture's DISPLAY until the end of the test. WAYLAND_DISPLAY has to go as
    // well, or a developer's own session could count as a desktop.
    const ScopedEnvironment noDisplay("DISPLAY", std::nullopt);
    const ScopedEnvironment noWayland("WAYLAND_DISPLAY", std::nullopt);
    const orv::test::LogRecorder log;
    EXPECT_EQ(success_flag(post(R"({"challenge":"code"})")), false);
    EXPECT_TRUE(calls.lines().empty());
    EXPECT_TRUE(log.contains(logging::warning, "No desktop session"));
    EXPECT_TRUE(records().empty());
}

TEST_F(IdentificationPluginTest, FaultsAreAnsweredWithTheirCodes)
{
    open();
    // Recognition has to succeed for the request without an origin to get as far as storing
    // consent, where it fails with 805.
    dialogEndsWith(0);
    // A missing challenge and an empty body both count as a missing member, 801, while a number in
    // its place is a wrong type, 800.
    EXPECT_EQ(failure_code(post(R"({"code":"x"})")), 801);
    EXPECT_EQ(failure_code(post("")), 801);
    EXPECT_EQ(failure_code(post(R"({"challenge":7})")), 800);
    EXPECT_EQ(failure_code(post(R"({"challenge":"x"})", "/v2/identification/clipboard", PluginHostRig::pageHeaders(),
                        "text/plain")),
              802);
    // Recognised, but the consent cannot be recorded without the page's origin.
    EXPECT_EQ(failure_code(post(R"({"challenge":"x"})", "/v2/identification/clipboard",
                        {{"X-Authentication-Token", orv::test::make_authentication_token("page")}})),
              805);
    EXPECT_TRUE(records().empty());
    // The address is known but serves no GET, hence 405; the shorter path below belongs to no
    // route and gives 404.
    EXPECT_EQ(rig.https.client().request("GET", "/v2/identification/clipboard", PluginHostRig::pageHeaders()).status,
              405);
    EXPECT_EQ(post(R"({"challenge":"x"})", "/v2/identification").status, 404);
}

TEST_F(IdentificationPluginTest, AMissingProgramIsAFailureToNotifyTheUser)
{
    // The fixture's open() would put the fake program back, so this test opens the rig itself.
    rig.execPath = rig.folder / "no-such-program";
    plugin = rig.open([](const orv::vek::VekRegistry& registry) {
        return std::make_unique<orv::vek::ident::IdentificationPlugin>(registry);
    });
    EXPECT_EQ(failure_code(post(R"({"challenge":"x"})")), 355);
}

// With "all" outside the consent settings, consent for "all" holds at once.
TEST_F(IdentificationPluginTest, ConsentForAllOutsideTheSettingsHoldsWithoutARecord)
{
    open({"beid"});
    dialogEndsWith(0);
    EXPECT_EQ(success_flag(post(R"({"challenge":"code"})")), true);
    // Consent holds already, but the challenge is still checked: the program runs once, and only
    // the storing is left out.
    EXPECT_EQ(calls.lines().size(), 1u);
    EXPECT_TRUE(records().empty());
}

}  // namespace
