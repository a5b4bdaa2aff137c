// The running service's eID read routes over HTTPS, against the virtual eID card on a real pcscd:
// the documents against the card's files, the filters, the failures and two reads at once.
#include "BeidServiceRig.hpp"

#include "support/WaitUntil.hpp"

#include <gtest/gtest.h>

#include <future>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace orv::test;
using namespace std::chrono_literals;
using framework::memory::ByteBuffer;

constexpr char virtualPcd[] = "Virtual PCD";

using BeidReadRoutes = BeidServiceRig<virtualPcd>;

// The string is built from the iterators and not from a C string, so zero bytes inside the data
// are hashed too.
std::string sha256Hex(const ByteBuffer& data)
{
    return digestOf("SHA256", std::string(data.begin(), data.end())).toHexString();
}

// Each round adds 11 bytes, as the accented letters take two each in UTF-8, so 28 rounds give 308.
// That is more than 255, so the length of this field doesn't fit in one byte, and a cut inside a
// two-byte letter would show.
std::string longFirstNames()
{
    std::string names;
    while (names.size() < 300) {
        names += "Zo\xC3\xAB Ren\xC3\xA9 ";
    }
    return names;
}

// Gives the command as the journal writes it, so select(0x3F00) is "00A4020C023F00". Four
// upper-case hex digits and the closing zero fill the buffer of five exactly.
std::string select(std::uint16_t id)
{
    char text[5];
    std::snprintf(text, sizeof text, "%04X", id);
    return std::string("00A4020C02") + text;
}

// Keeps the order and the repeats of the journal, so a file selected twice shows up twice.
std::vector<std::string> selects(const std::vector<std::string>& journal)
{
    std::vector<std::string> commands;
    for (const auto& command : journal) {
        if (command.rfind("00A4", 0) == 0) {
            commands.push_back(command);
        }
    }
    return commands;
}

// The certificate routes, their keys in a read of all data and their card files.
struct CertificateRoute {
    const char* route;
    const char* key;
    std::uint16_t ef;
};
// The order of the rows is also the order in which a read of all data selects these files; the
// single reads don't depend on it.
const CertificateRoute certificate_routes[] = {
    {"certificates/rrn", "rrn_certificate", 0x503C},
    {"certificates/root", "root_certificate", 0x503B},
    {"certificates/citizen", "citizen_certificate", 0x503A},
    {"certificates/authentication", "authentication_certificate", 0x5038},
    {"certificates/non-repudiation", "non_repudiation_certificate", 0x5039},
};

// Sorted by name, because the tests compare it as a whole with the sorted list that keysOf gives.
// A new item has to go in at its alphabetical place.
const std::vector<std::string> all_items{"address",         "authentication_certificate", "citizen_certificate",
                                         "non_repudiation_certificate", "picture",        "rn",
                                         "root_certificate", "rrn_certificate"};
const std::vector<std::string> all_certificates{"authentication_certificate", "citizen_certificate",
                                                "non_repudiation_certificate", "root_certificate",
                                                "rrn_certificate"};

TEST_F(BeidReadRoutes, EveryRouteAnswersTheCardsFilesAndAReadOfAllSelectsEachFileOnce)
{
    insert();
    startService();

    const auto rnReply = get("rn");
    ASSERT_EQ(rnReply.status, 200) << rnReply.body;
    const auto rn = dataOf(rnReply);
    // Text fields only, since the loop below reads each as a string. The picture hash is computed
    // from the card's picture file, which ties the identity to the picture the card really holds.
    const std::map<std::string, std::string> identity{
        {"raw_data", base64Of(0x4031)},
        {"card_number", "592123456789"},
        {"chip_number", "534C494E33660013930D2C4A4D1A0000"},
        {"card_validity_date_begin", "14.08.2020"},
        {"card_validity_date_end", "14.08.2030"},
        {"card_delivery_municipality", "Li\xC3\xA8ge"},
        {"national_number", "85073003328"},
        {"name", "Dupont-Lef\xC3\xA8vre"},
        {"first_names", longFirstNames()},
        {"third_name", "J"},
        {"nationality", "Belg"},
        {"birth_location", "Bruxelles"},
        {"birth_date", "30 JUIL 1985"},
        {"sex", "F"},
        {"noble_condition", "Baronne"},
        {"document_type", "1"},
        {"special_status", "0"},
        {"picture_hash", sha256Hex(files().file(0x4035))},
        {"signature", base64Of(0x4032)},
    };
    // The version is a JSON number, so it stays out of the map of strings and is checked on its
    // own below.
    std::vector<std::string> identityKeys{"version"};
    for (const auto& [key, value] : identity) {
        identityKeys.push_back(key);
        ASSERT_TRUE(rn.has_string_field(key)) << key;
        EXPECT_EQ(rn.at(key).as_string(), value) << key;
    }
    // The list starts with "version", so it needs sorting before the comparison. Comparing the
    // full list also catches a key the service should not add.
    std::sort(identityKeys.begin(), identityKeys.end());
    EXPECT_EQ(keysOf(rn), identityKeys);
    EXPECT_EQ(rn.at("version"), web::json::value::number(1));

    const auto address = dataOf(get("address"));
    EXPECT_EQ(keysOf(address), (std::vector<std::string>{"municipality", "raw_data", "signature",
                                                          "street_and_number", "version", "zipcode"}));
    EXPECT_EQ(address.at("version"), web::json::value::number(1));
    EXPECT_EQ(address.at("street_and_number").as_string(), "Rue de l'\xC3\x89tuve 12");
    EXPECT_EQ(address.at("zipcode").as_string(), "1000");
    EXPECT_EQ(address.at("municipality").as_string(), "Bruxelles");
    EXPECT_EQ(address.at("raw_data").as_string(), base64Of(0x4033));
    EXPECT_EQ(address.at("signature").as_string(), base64Of(0x4034));

    EXPECT_EQ(dataOf(get("picture")), web::json::value::string(base64Of(0x4035)));
    for (const auto& certificate : certificate_routes) {
        EXPECT_EQ(dataOf(get(certificate.route)), web::json::value::string(base64Of(certificate.ef)))
            << certificate.route;
    }

    // The single reads above selected the same files; without this they would be counted in the
    // order checked below.
    card.clearReceived();
    const auto all = dataOf(get(""));
    EXPECT_EQ(keysOf(all), all_items);
    EXPECT_EQ(all.at("rn"), rn);
    EXPECT_EQ(all.at("address"), address);
    EXPECT_EQ(all.at("picture").as_string(), base64Of(0x4035));
    for (const auto& certificate : certificate_routes) {
        EXPECT_EQ(all.at(certificate.key).as_string(), base64Of(certificate.ef)) << certificate.key;
    }
    // The identity's signature 4032 is read before the identity 4031, and the address's signature
    // 4034 before the address 4033. Only 3F00 comes twice, as the way from DF01 to DF00 leads
    // through it; no data file is selected a second time.
    EXPECT_EQ(selects(journal()),
              (std::vector<std::string>{select(0x3F00), select(0xDF01), select(0x4032), select(0x4031),
                                        select(0x4034), select(0x4033), select(0x4035), select(0x3F00),
                                        select(0xDF00), select(0x503C), select(0x503B), select(0x503A),
                                        select(0x5038), select(0x5039)}));
}

// A filter on the route of all data ("") or of the certificates, and what it answers: the keys of
// "data", or an error code.
struct FilterCase {
    const char* route;
    const char* query;
    std::vector<std::string> keys;
    // Zero means that status 200 and the listed keys are expected; any other value is the code of
    // a 412 answer.
    int code = 0;
};

TEST_F(BeidReadRoutes, FiltersSelectTheirRoutesItemsByExactWordsAndAllowOneParameter)
{
    // Repeated words count once, and empty or unknown ones are skipped. Words match exactly, so
    // "RN" selects nothing, and an encoded comma, %2C, doesn't separate words. A word of the other
    // route selects nothing as well, but a second parameter or one of another name is an error,
    // 801.
    const FilterCase cases[] = {
        {"", "", all_items},
        {"certificates", "", all_certificates},
        {"", "?filter=rn,picture", {"picture", "rn"}},
        {"", "?filter=picture,rn,rn", {"picture", "rn"}},
        {"", "?filter=rn,,root-certificate,unknown", {"rn", "root_certificate"}},
        {"", "?filter=RN", {}},
        {"", "?filter=", {}},
        {"", "?filter", {}},
        {"", "?filter=rn%2Cpicture", {}},
        {"certificates", "?filter=rn,picture", {}},
        {"certificates", "?filter=rrn-certificate,non-repudiation-certificate",
         {"non_repudiation_certificate", "rrn_certificate"}},
        {"", "?filter=rn&x=1", {}, 801},
        {"", "?filter=rn&filter=address", {}, 801},
        {"", "?filter=rn;filter=address", {}, 801},
        {"", "?x=rn", {}, 801},
        {"certificates", "?Filter=root-certificate", {}, 801},
    };
    insert();
    startService();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.route) + c.query);
        // The query is appended as it stands, so the service gets the percent sign, the semicolon
        // and the missing equals sign exactly as the case has them.
        const auto reply = client->request("GET", path(c.route) + c.query, pageHeaders());
        if (c.code != 0) {
            EXPECT_EQ(reply.status, 412);
            EXPECT_EQ(codeOf(reply), c.code);
            continue;
        }
        EXPECT_EQ(reply.status, 200) << reply.body;
        EXPECT_EQ(keysOf(dataOf(reply)), c.keys);
        // An empty selection must still answer an object, {}, and not null.
        EXPECT_TRUE(dataOf(reply).is_object());
    }
    remove();
    // Selecting nothing still polls the card.
    EXPECT_EQ(codeOf(client->request("GET", path("") + "?filter=RN", pageHeaders())), 101);
}

TEST_F(BeidReadRoutes, CardFailuresAnswerTheirCodesAndNoPartialData)
{
    // The service starts with an empty reader here, to get the answer for a missing card first.
    startService();
    const auto empty = get("rn");
    EXPECT_EQ(empty.status, 412);
    EXPECT_EQ(codeOf(empty), 101);
    EXPECT_TRUE(service.waitForLog("No Belgium eID card found."));

    // Set before the card goes in, as the card is judged by its ATR: the answer is 102 and the
    // card receives no command at all.
    model->setAtr(ByteBuffer::fromHexString("3B6800000073C84013009000"));
    insert();
    EXPECT_EQ(codeOf(get("")), 102);
    EXPECT_EQ(journal(), std::vector<std::string>{});
    remove();

    struct Variant {
        const char* name;
        std::function<void(EidCardModel&)> change;
        const char* route;
        int code;
    };
    // A missing file answers 900, an identity that can't be read 100 and a card that has left 101.
    // In "0102" the second byte announces two bytes of value and none follow. The cases with an
    // empty route show that one bad file fails the whole read.
    const Variant variants[] = {
        {"RRN certificate absent", [](EidCardModel& m) { m.removeFile(0x503C); }, "", 900},
        {"identity length past its end", [](EidCardModel& m) { m.setFile(0x4031, ByteBuffer::fromHexString("01FF05")); },
         "rn", 100},
        {"identity without its card number",
         [](EidCardModel& m) { m.setFile(0x4031, ByteBuffer::fromHexString("000101020201AB")); }, "rn", 100},
        {"identity value cut short, read of all",
         [](EidCardModel& m) { m.setFile(0x4031, ByteBuffer::fromHexString("0102")); }, "", 100},
        // SELECT 3F00, SELECT DF01, SELECT 4032 and its reads, then the card leaves.
        {"card removed during a read of all", [](EidCardModel& m) { m.leaveAtCommand(8); }, "", 101},
    };
    for (const auto& variant : variants) {
        SCOPED_TRACE(variant.name);
        // A new model for each case, so the damage of one doesn't carry over to the next.
        auto variantModel = std::make_shared<EidCardModel>();
        variant.change(*variantModel);
        VirtualCard variantCard(variantModel);
        rig().insert(variantCard, reader());
        const auto reply = get(variant.route);
        EXPECT_EQ(reply.status, 412);
        EXPECT_EQ(codeOf(reply), variant.code) << reply.body;
        // Even when some files were read before the failure, nothing of them may reach the page.
        EXPECT_FALSE(reply.json().has_field("data"));
        variantCard.remove();
        // Waits until the reader is seen empty; otherwise the next case could still meet the card
        // of this one.
        ASSERT_TRUE(rig().waitForCard(reader().name, false));
    }
}

TEST_F(BeidReadRoutes, TheDispatcherAnswersPathsMethodsAndPreflights)
{
    insert();
    startService();
    const auto unknownReader = client->request("GET", "/v1/plugins/beid/00000000deadbeef/rn", pageHeaders());
    EXPECT_EQ(unknownReader.status, 404);
    // Neither an unknown route nor a known one with a trailing slash is found, 404. A known route
    // with the wrong method answers 405 instead, as the two lines below show.
    EXPECT_EQ(client->request("GET", path("token"), pageHeaders()).status, 404);
    EXPECT_EQ(client->request("GET", path("certificates/"), pageHeaders()).status, 404);
    EXPECT_EQ(get("sign").status, 405);
    EXPECT_EQ(client->request("POST", path("rn"), pageHeaders(), "{}").status, 405);
    // Sent with its own two headers in place of the page's, as a browser would ask before a POST
    // from another origin.
    const auto preflight = client->request(
        "OPTIONS", path("sign"),
        {{"Origin", "https://app.example.com"}, {"Access-Control-Request-Method", "POST"}});
    EXPECT_EQ(preflight.status, 200);
    const auto methods = preflight.header("Access-Control-Allow-Methods");
    // The header may be absent, so this has to stop the test before the value is dereferenced.
    ASSERT_TRUE(methods);
    EXPECT_NE(methods->find("POST"), std::string::npos) << *methods;
    // A reader id of no reader is answered before any handler runs.
    EXPECT_FALSE(service.log().find("Handled GET BeID Rn#Data") != std::string::npos);
    // The card is in the reader, yet none of these requests may lead to a command.
    EXPECT_EQ(journal(), std::vector<std::string>{});
}

TEST_F(BeidReadRoutes, TwoReadsOfAllOnOneCardBothAnswerOneAfterTheOther)
{
    insert();
    startService();
    card.clearReceived();
    ASSERT_EQ(get("").status, 200);
    // The commands of one undisturbed read, taken as the measure for the two reads below.
    const auto one = journal();
    card.clearReceived();

    // Both requests are started before either answer is waited for, so that they can meet at the
    // card.
    auto first = client->requestAsync("GET", path(""), pageHeaders());
    auto second = client->requestAsync("GET", path(""), pageHeaders());
    const auto a = first.get();
    const auto b = second.get();
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(b.status, 200);
    EXPECT_EQ(keysOf(dataOf(a)), all_items);
    EXPECT_EQ(dataOf(a), dataOf(b));
    // If the two reads mixed their commands, a select of one would change the current file under
    // the other. The journal must therefore hold one full sequence followed by the same sequence
    // again.
    std::vector<std::string> twice = one;
    twice.insert(twice.end(), one.begin(), one.end());
    EXPECT_EQ(journal(), twice);
}

TEST_F(BeidReadRoutes, ConsentIsAskedForTheReaders)
{
    insert();
    // With "reader" in the list, the read and the PIN route both answer 401, and the empty journal
    // shows that the refusal comes before the card is used.
    service.setSetting("consent", R"({"enabled":true,"containers":["reader"]})");
    startService();
    EXPECT_EQ(get("rn").status, 401);
    EXPECT_EQ(post("verify-pin", R"({"private_key_reference":"authentication","pin":"1234"})").status, 401);
    EXPECT_EQ(journal(), std::vector<std::string>{});
    ASSERT_EQ(service.stop(), 0);

    // Consent stays enabled but names only another container, so the same read now succeeds. This
    // shows that the list decides, not the switch alone.
    service.setSetting("consent", R"({"enabled":true,"containers":["another-container"]})");
    startService();
    EXPECT_EQ(get("rn").status, 200);
}

}  // namespace
