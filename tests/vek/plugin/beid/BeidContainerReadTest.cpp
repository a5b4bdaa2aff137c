// The eID container's read routes in the running service over HTTPS, against the virtual eID
// card on a real pcscd: the documents, the token information, the filters, the certificates a
// card may lack and the card failures.
#include "BeidContainerRig.hpp"

#include "vek/config/VekConfig.hpp"
#include "vek/consent/VekConsent.hpp"
#include "vek/consent/VekConsentData.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace orv::test;
using framework::memory::ByteBuffer;

constexpr char virtualPcd[] = "Virtual PCD";

class BeidContainerReads : public BeidContainerRig<virtualPcd> {
protected:
    // The level word of each line of the service's log that holds the text.
    std::vector<std::string> logLinesWith(const std::string& text) const
    {
        // The level is the text before a line's first space, so a line that starts with WAR gives
        // WAR. Each matching line adds one entry, which lets a test check the level and the number
        // of lines in one comparison.
        std::vector<std::string> levels;
        std::istringstream lines(service.log());
        for (std::string line; std::getline(lines, line);) {
            if (line.find(text) != std::string::npos) {
                levels.push_back(line.substr(0, line.find(' ')));
            }
        }
        return levels;
    }
};

// A route of one part and that part's key in the read of all.
struct PartRoute {
    const char* route;
    const char* key;
};
// Pairs the two spellings: routes use slashes and hyphens, keys use underscores. A part added to
// the read of all belongs here and in all_parts, or the comparison of the routes passes it by.
const PartRoute part_routes[] = {
    {"rn", "rn"},
    {"address", "address"},
    {"picture", "picture"},
    {"token", "token"},
    {"certificates/rrn", "rrn_certificate"},
    {"certificates/root", "root_certificate"},
    {"certificates/citizen", "citizen_certificate"},
    {"certificates/authentication", "authentication_certificate"},
    {"certificates/non-repudiation", "non_repudiation_certificate"},
};

// Kept in alphabetical order, like each expected list of keys in these tests, because the lists
// are compared element by element. The filter rn,picture is likewise expected as picture, rn.
const std::vector<std::string> all_parts{"address",
                                         "authentication_certificate",
                                         "citizen_certificate",
                                         "non_repudiation_certificate",
                                         "picture",
                                         "rn",
                                         "root_certificate",
                                         "rrn_certificate",
                                         "token"};
const std::vector<std::string> all_certificates{"authentication_certificate", "citizen_certificate",
                                                "non_repudiation_certificate", "root_certificate",
                                                "rrn_certificate"};

// Compares each route's answer with the same part in the read of all, then ties several values to
// the card's files. The second step is needed because two answers could agree and still both be
// wrong.
TEST_F(BeidContainerReads, TheReadOfAllHoldsNineKeysEachAnsweredAlikeByItsOwnRoute)
{
    insert();
    service.setSetting("log_level", "\"debug\"");
    startService();

    const auto allReply = get("");
    ASSERT_EQ(allReply.status, 200) << allReply.body;
    const auto all = dataOf(allReply);
    EXPECT_EQ(keysOf(all), all_parts);
    for (const auto& part : part_routes) {
        const auto reply = get(part.route);
        ASSERT_EQ(reply.status, 200) << part.route << " " << reply.body;
        // Compares whole JSON values, so parts with fields of their own, such as rn and token,
        // must match in every field.
        EXPECT_EQ(dataOf(reply), all.at(part.key)) << part.route;
    }
    // From here the expected values come from the card's files, by file number, and no longer from
    // another answer of the service.
    EXPECT_EQ(all.at("rn").at("raw_data").as_string(), base64Of(0x4031));
    EXPECT_EQ(all.at("address").at("signature").as_string(), base64Of(0x4034));
    EXPECT_EQ(all.at("picture").as_string(), base64Of(0x4035));
    EXPECT_EQ(all.at("authentication_certificate").as_string(), base64Of(0x5038));
    EXPECT_EQ(all.at("rrn_certificate").as_string(), base64Of(0x503C));

    // The token information is the card's file 5032, field by field.
    const auto token = all.at("token");
    // The raw file is given beside the decoded fields, so a reader of the answer can check one
    // against the other.
    EXPECT_EQ(token.at("raw_data").as_string(), base64Of(0x5032));
    EXPECT_EQ(token.at("version").as_integer(), 0);
    EXPECT_EQ(token.at("serial_number").as_string(), "534C494E33660013930D2C4A4D1A0000");
    EXPECT_EQ(token.at("label").as_string(), "BELPIC");
    // Written in hex to match the bytes of the file, while the JSON holds plain integers: 0x10
    // arrives as 16 and 0x11 as 17.
    EXPECT_EQ(token.at("prn_generation").as_integer(), 0x04);
    EXPECT_EQ(token.at("eid_compliant").as_integer(), 0x10);
    EXPECT_EQ(token.at("graphical_perso_version").as_integer(), 0x01);
    EXPECT_EQ(token.at("electrical_perso_version").as_integer(), 0x05);
    EXPECT_EQ(token.at("electrical_perso_interface_version").as_integer(), 0x0A);
    EXPECT_EQ(token.at("version_rfu").as_integer(), 0x11);

    // The container's own lines, forwarded under its name.
    EXPECT_TRUE(service.waitForLog("Handled GET BeID data [plugin:beid]")) << service.log();
    EXPECT_TRUE(service.waitForLog("Handled GET BeID TokenInfo [plugin:beid]"));
    EXPECT_TRUE(service.waitForLog("Handled GET BeID Non Repudiation Certificate [plugin:beid]"));
}

TEST_F(BeidContainerReads, FiltersSelectTheRoutesPartsByExactWordsAndAllowOnlyOneParameter)
{
    // A word given twice counts once. An unknown word such as RN, an empty filter, or a word of
    // another route's parts selects nothing and still succeeds with no keys. A wrong parameter is
    // different: a second one, or a name other than filter in lower case, answers 801.
    const FilterCase cases[] = {
        {"certificates", "", all_certificates},
        {"", "?filter=rn,picture", {"picture", "rn"}},
        {"", "?filter=rn,rn", {"rn"}},
        {"", "?filter=token", {"token"}},
        {"", "?filter=rrn-certificate", {"rrn_certificate"}},
        {"", "?filter=RN", {}},
        {"", "?filter=", {}},
        {"certificates", "?filter=rn,token", {}},
        {"certificates", "?filter=root-certificate,citizen-certificate", {"citizen_certificate", "root_certificate"}},
        {"", "?filter=rn&other=1", {}, 801},
        {"", "?other=rn", {}, 801},
        {"certificates", "?Filter=root-certificate", {}, 801},
    };
    insert();
    startService();
    expectFilterAnswers(cases);
    // The refused parameter is written to the log with its name and value.
    EXPECT_TRUE(service.waitForLog("other = rn"));
    // A query on another route is not read.
    EXPECT_EQ(client->request("GET", path("rn") + "?other=1", pageHeaders()).status, 200);
}

TEST_F(BeidContainerReads, BothAlgorithmRoutesNameTheFourWordsOnlyWithAnEidCardThere)
{
    // Started without a card, so that the first request shows the route looking for one, although
    // the list it returns is fixed: 101.
    startService();
    EXPECT_EQ(codeOf(get("sign")), 101);
    insert();
    for (const char* route : {"sign", "authenticate"}) {
        const auto reply = get(route);
        ASSERT_EQ(reply.status, 200) << reply.body;
        EXPECT_EQ(dataOf(reply), web::json::value::parse(R"(["MD5","SHA1","SHA256","SHA512"])")) << route;
    }
    remove();
    // The next card must not go in before the reader is seen empty, or the service could go on
    // with the one it knew.
    ASSERT_TRUE(rig().waitForCard(reader().name, false));
    // Changed while the card is out, since a card gives its ATR when it is powered up. An ATR that
    // is not an eID card's answers 102, unlike the 101 of an empty reader.
    model->setAtr(ByteBuffer::fromHexString("3B6800000073C84013009000"));
    insert();
    EXPECT_EQ(codeOf(get("authenticate")), 102);
    // The journal was not cleared in this test, so it covers all the requests above: the card was
    // told apart by its ATR, without a command.
    EXPECT_EQ(journal(), std::vector<std::string>{});
}

TEST_F(BeidContainerReads, AZeroFilledCertificateTheCardMayLackIsEmptyButAZeroFilledRootFails)
{
    // The authentication and the RRN certificate are blanked, the two that the checks below expect
    // as empty strings.
    model->zeroFillFile(0x5038);
    model->zeroFillFile(0x503C);
    insert();
    startService();

    const auto authentication = get("certificates/authentication");
    ASSERT_EQ(authentication.status, 200) << authentication.body;
    EXPECT_EQ(dataOf(authentication), web::json::value::string(""));
    // Logged once, as a warning.
    ASSERT_TRUE(service.waitForLog("Certificate not available on card"));
    // Counted before the read of all, which meets both blanked certificates and could add lines of
    // its own.
    EXPECT_EQ(logLinesWith("Certificate not available on card"), std::vector<std::string>{"WAR"});
    const auto all = dataOf(get(""));
    // An absent certificate keeps its key with an empty string, so a caller finds the same nine
    // keys on every card.
    EXPECT_EQ(keysOf(all), all_parts);
    EXPECT_EQ(all.at("authentication_certificate").as_string(), "");
    EXPECT_EQ(all.at("rrn_certificate").as_string(), "");
    EXPECT_EQ(all.at("non_repudiation_certificate").as_string(), base64Of(0x5039));

    // Blanked while the card stays in the reader and the service runs: the next request must read
    // the file again to notice it.
    model->zeroFillFile(0x503B);
    const auto root = get("certificates/root");
    EXPECT_EQ(root.status, 412);
    EXPECT_EQ(codeOf(root), 900);
    // A part that fails fails the read of all.
    const auto failed = get("certificates");
    EXPECT_EQ(codeOf(failed), 900);
    // There is no partial answer: the certificates that could be read are left out too.
    EXPECT_FALSE(failed.json().has_field("data"));
}

TEST_F(BeidContainerReads, CardDataErrorsAnswerTheirCodes)
{
    startService();
    struct Variant {
        const char* name;
        // Null means that no card is inserted at all, which is the first variant.
        std::function<void(EidCardModel&)> change;
        const char* route;
        int code;
    };
    // The broken token file is well formed as far as it goes: its length byte 09 covers the nine
    // bytes that follow, and only the version bytes are absent. The last variant asks for the read
    // of all, so it also shows a token error reaching that route.
    const Variant variants[] = {
        {"no card", nullptr, "token", 101},
        {"identity record past its end",
         [](EidCardModel& m) { m.setFile(0x4031, ByteBuffer::fromHexString("01FF05")); }, "rn", 100},
        {"token information without its version bytes",
         [](EidCardModel& m) { m.setFile(0x5032, ByteBuffer::fromHexString("3009020100040100800141")); }, "token", 900},
        {"token information followed by zero bytes",
         [](EidCardModel& m) {
             // The zero bytes go onto a copy, so the shared card files stay as they are for other
             // tests.
             ByteBuffer file = EidCardFiles::get().file(0x5032);
             m.setFile(0x5032, file.append(ByteBuffer::fromHexString("0000")));
         },
         "", 900},
    };
    for (const auto& variant : variants) {
        SCOPED_TRACE(variant.name);
        // A new model and card for each variant, so a file broken in one does not carry over to
        // the next.
        auto variantModel = std::make_shared<EidCardModel>();
        VirtualCard variantCard(variantModel);
        if (variant.change) {
            variant.change(*variantModel);
            rig().insert(variantCard, reader());
        }
        const auto reply = get(variant.route);
        EXPECT_EQ(reply.status, 412);
        EXPECT_EQ(codeOf(reply), variant.code) << reply.body;
        if (variant.change) {
            // Taken out before the variant ends, and waited for, so that the next one starts with
            // an empty reader.
            variantCard.remove();
            ASSERT_TRUE(rig().waitForCard(reader().name, false));
        }
    }
    // After the errors the card opens again.
    insert();
    EXPECT_EQ(get("token").status, 200);
}

TEST_F(BeidContainerReads, ConsentForTheContainerIsAskedUntilGrantedAndAnUnknownReaderIsNotFound)
{
    insert();
    service.setSetting("consent", R"({"enabled":true,"containers":["beid"]})");
    startService();
    EXPECT_EQ(get("rn").status, 401);
    // This body names no PIN source and would answer 801 if it were read. The 401 shows that
    // consent is checked first, and the empty journal that the card is not touched.
    EXPECT_EQ(post("verify-pin", R"({"pinpad":false,"os_dialog":false})").status, 401);
    EXPECT_EQ(journal(), std::vector<std::string>{});

    // The page's consent as the consent dialog stores it, in the service's data folder.
    orv::vek::config::VekConfig config("https://localhost", service.port(), 60, "", service.dataFolder().string(),
                                       "");
    // The test's own config has to name the same containers as the service's setting, since the
    // grant is made here and not in the service.
    config.setConsentConfig(orv::vek::config::VekConsentConfig{true, {"beid"}});
    web::http::http_headers page;
    for (const auto& [name, value] : pageHeaders()) {
        page.add(name, value);
    }
    orv::vek::consent::VekConsentData grant;
    grant.type = "beid";
    grant.days = 1;
    // Written by the test process while the service runs. The next request must succeed without a
    // restart, so the service has to look for grants anew.
    orv::vek::consent::VekConsent::grantConsent(config, page, grant);
    EXPECT_EQ(get("rn").status, 200);
    // Another origin with another token: the grant belongs to the page that got it, so this one is
    // still asked for consent.
    HeaderList otherPage{{"Origin", "https://other.example.com"},
                         {"X-Authentication-Token", make_authentication_token("other")}};
    EXPECT_EQ(client->request("GET", path("rn"), otherPage).status, 401);
    // The page has consent by now, so the 404 can only come from the reader's id, which matches no
    // reader.
    EXPECT_EQ(client->request("GET", std::string(beid_container_base) + "00000000deadbeef/rn", pageHeaders()).status,
              404);
}

}  // namespace
