// The card-readers plug-in over HTTPS on loopback against a pcscd of the test's own with
// virtual cards.
#include "vek/plugin/reader/ReaderPlugin.hpp"

#include "readerapi/pcsc/PCSCReaderProvider.hpp"
#include "vek/reader/ReaderId.hpp"

#include "vek/plugin/PluginHostRig.hpp"

#include "support/PcscRigSuite.hpp"
#include "support/RawPcscConnection.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using framework::memory::ByteBuffer;
using orv::test::HeaderList;
using orv::test::PluginHostRig;
using orv::vek::VekRegistry;
using orv::vek::config::run_mode_t;
using orv::vek::reader::make_reader_id;
using orv::vek::reader::ReaderPlugin;
using web::json::value;

// An array with static storage, because the fixture's base class takes the reader name as a
// template argument, which a std::string could not be.
constexpr char virtual_pcd[] = "Virtual PCD";
// This ATR matches both patterns of the list that the fixture writes, so its card gets two
// descriptions. The next one starts with 3B8F, matches neither, and is described as "Unknown".
const std::string eid_atr = "3B9813400AA503010101AD1311";
const std::string unknown_atr = "3B8F8001804F0CA000000306030001000000006A";
// Descriptions reach the page as their text: quotes, backslashes and non-ASCII letters included.
const std::string eid_description = "Belgium eID \"Électronique\" C:\\card";

class ReaderPluginTest : public orv::test::PcscRigSuite<virtual_pcd> {
protected:
    // Hides the base's static function of the same name, so the base has to be called explicitly
    // or its suite set-up would not run.
    static void SetUpTestSuite()
    {
        PcscRigSuite::SetUpTestSuite();
        readerapi::pcsc::registerPCSCReaderProvider();
    }

    ReaderPluginTest()
    {
        // Two entries match the eID card: the first by its full ATR, the second by the pattern "3B
        // 98 .*". The expected descriptions are therefore eid_description and then "Any 3B98
        // card", in file order. The web address line must not show up among them. The file is
        // written here, before a test calls start().
        orv::test::writeFile(host.data / "smartcard_list.txt",
                             "# known cards\n3B 98 13 40 0A A5 03 01 01 01 AD 13 11\n\t" + eid_description +
                                 "\n\thttp://eid.example\n\n3B 98 .*\n\tAny 3B98 card\n");
    }

    // Opening the plug-in is left to the test, so that cards can be inserted first and the consent
    // list chosen. The default is an empty list, with which the readers answer without a grant.
    void start(std::vector<std::string> consent = {})
    {
        plugin.emplace(host.open([](const VekRegistry& registry) { return ReaderPlugin(registry); },
                                 run_mode_t::server, consent));
    }

    // Checks the status without stopping the test, since a fatal assertion needs a function that
    // returns void. After another status the reading of "data" still goes on, and the path and
    // body in the message tell what was answered.
    value data(const std::string& path)
    {
        const auto reply = host.get(path);
        EXPECT_EQ(reply.status, 200) << path << ": " << reply.body;
        return reply.json().at("data");
    }

    static std::string id(std::size_t slot) { return make_reader_id(reader(slot).name); }

    // A reader without a card has no "card" field at all, neither null nor an empty object. The
    // comparison of whole JSON values would fail on such an extra field.
    static value expected_reader(std::size_t slot, std::optional<value> card)
    {
        value json = value::object();
        json["id"] = value::string(id(slot));
        json["name"] = value::string(reader(slot).name);
        json["pinpad"] = value::boolean(false);
        if (card) {
            json["card"] = *card;
        }
        return json;
    }

    static value card(const std::string& atr, std::vector<std::string> descriptions)
    {
        value json = value::object();
        json["atr"] = value::string(atr);
        std::vector<value> texts;
        for (auto& text : descriptions) {
            texts.push_back(value::string(text));
        }
        json["description"] = value::array(texts);
        return json;
    }

    static value list(std::vector<value> readers) { return value::array(std::move(readers)); }

    PluginHostRig host;
    Card eid{ByteBuffer::fromHexString(eid_atr)};
    Card other{ByteBuffer::fromHexString(unknown_atr)};
    // Declared after the host, so it is destroyed before it. It stays empty until start() is
    // called.
    std::optional<ReaderPlugin> plugin;
};

TEST_F(ReaderPluginTest, ListsReadersWithoutCards)
{
    start();
    // Readers are expected in slot order, and both route versions must give the same answer.
    const value expected = list({expected_reader(0, std::nullopt), expected_reader(1, std::nullopt)});
    EXPECT_EQ(data("/v2/card-readers"), expected);
    EXPECT_EQ(data("/v1/card-readers"), expected);
}

TEST_F(ReaderPluginTest, DescribesKnownAndUnknownCards)
{
    rig().insert(eid.virtualCard, reader(0));
    rig().insert(other.virtualCard, reader(1));
    start();
    const value expected = list({expected_reader(0, card(eid_atr, {eid_description, "Any 3B98 card"})),
                                 expected_reader(1, card(unknown_atr, {"Unknown"}))});
    EXPECT_EQ(data("/v2/card-readers"), expected);
    EXPECT_EQ(data("/v1/card-readers"), expected);
    // The text itself is in the answer, not an escape sequence of it.
    EXPECT_NE(host.get("/v2/card-readers").body.find("\\\"Électronique\\\" C:\\\\card"), std::string::npos);
}

TEST_F(ReaderPluginTest, FiltersOnCardInserted)
{
    rig().insert(eid.virtualCard, reader(0));
    start();
    const value withCard = expected_reader(0, card(eid_atr, {eid_description, "Any 3B98 card"}));
    // True keeps just the reader in slot 0, which holds the card, and false just the empty one in
    // slot 1. Each filter is tried on a different route version.
    EXPECT_EQ(data("/v2/card-readers?card-inserted=true"), list({withCard}));
    EXPECT_EQ(data("/v1/card-readers?card-inserted=false"), list({expected_reader(1, std::nullopt)}));

    // A wrong value, a wrong name and a second parameter all end in the same way for the client:
    // status 412 with code 801 in the body.
    for (const std::string query : {"card-inserted=TRUE", "inserted=true", "card-inserted=true&x=1"}) {
        const auto reply = host.get("/v2/card-readers?" + query);
        EXPECT_EQ(reply.status, 412) << query;
        EXPECT_EQ(reply.json().at("code").as_integer(), 801) << query;
    }
}

TEST_F(ReaderPluginTest, AnswersOneReaderByItsId)
{
    rig().insert(eid.virtualCard, reader(0));
    start();
    const value withCard = expected_reader(0, card(eid_atr, {eid_description, "Any 3B98 card"}));
    EXPECT_EQ(data("/v2/card-readers/" + id(0)), withCard);
    // The query is not looked at here.
    EXPECT_EQ(data("/v1/card-readers/" + id(0) + "?card-inserted=false"), withCard);
    EXPECT_EQ(data("/v2/card-readers/" + id(1)), expected_reader(1, std::nullopt));

    // A known id with a further path segment, a well-formed id of no reader and a word that is no
    // id are all answered alike: 404, no body and no header that would let a page of another
    // origin read the answer.
    for (const std::string& path : std::vector<std::string>{"/v2/card-readers/" + id(0) + "/more",
                                                             "/v2/card-readers/0000000012345678",
                                                             "/v1/card-readers/unknown"}) {
        const auto reply = host.get(path);
        EXPECT_EQ(reply.status, 404) << path;
        EXPECT_TRUE(reply.body.empty()) << path;
        EXPECT_FALSE(reply.header("Access-Control-Allow-Origin")) << path;
    }
}

TEST_F(ReaderPluginTest, SeesACardRemovedBetweenCalls)
{
    rig().insert(eid.virtualCard, reader(0));
    start();
    // The first answer is taken with the card present, so the second one fails if the plug-in
    // serves a remembered state. The filtered list must then be empty but still a successful
    // answer.
    EXPECT_TRUE(data("/v2/card-readers/" + id(0)).has_field("card"));
    rig().remove(eid.virtualCard, reader(0));
    EXPECT_EQ(data("/v2/card-readers/" + id(0)), expected_reader(0, std::nullopt));
    EXPECT_EQ(data("/v2/card-readers?card-inserted=true"), list({}));
}

// A card that another application holds is described as well (from the reader's state, without a
// connect that would wait for that application's commands), and so is an empty reader that
// another application holds directly.
TEST_F(ReaderPluginTest, DescribesACardThatAnotherApplicationHolds)
{
    rig().insert(eid.virtualCard, reader(0));
    start();
    const value withCard = expected_reader(0, card(eid_atr, {eid_description, "Any 3B98 card"}));
    {
        // The block ends both foreign connections before the card is removed below. Inside it the
        // answers must equal those for a reader nobody else uses.
        orv::test::RawPcscConnection elsewhere(reader(0).name);
        EXPECT_EQ(data("/v2/card-readers/" + id(0)), withCard);
        EXPECT_EQ(data("/v2/card-readers"), list({withCard, expected_reader(1, std::nullopt)}));
        // Direct mode is what allows a connection to a reader without a card, and it excludes
        // other connections to that reader meanwhile.
        orv::test::RawPcscConnection direct(reader(1).name, SCARD_SHARE_DIRECT);
        EXPECT_EQ(data("/v2/card-readers"), list({withCard, expected_reader(1, std::nullopt)}));
    }
    rig().remove(eid.virtualCard, reader(0));
    EXPECT_EQ(data("/v2/card-readers/" + id(0)), expected_reader(0, std::nullopt));
}

TEST_F(ReaderPluginTest, AsksConsentForTheReaders)
{
    rig().insert(eid.virtualCard, reader(0));
    // With "all" in the consent list the readers are covered too. Both the list and a single
    // reader answer 401 with an empty body until consent for "reader" is granted.
    start({"all"});
    for (const std::string& path : std::vector<std::string>{"/v2/card-readers", "/v1/card-readers/" + id(0)}) {
        const auto reply = host.get(path);
        EXPECT_EQ(reply.status, 401) << path;
        EXPECT_TRUE(reply.body.empty()) << path;
    }
    host.grantConsent("reader");
    EXPECT_EQ(data("/v2/card-readers?card-inserted=true").size(), 1U);
    EXPECT_TRUE(data("/v1/card-readers/" + id(0)).has_field("card"));
}

TEST_F(ReaderPluginTest, ConsentForOtherContainersLeavesTheReadersOpen)
{
    // The consent list names just another container, so the readers answer without any grant, both
    // slots included.
    start({"beid"});
    EXPECT_EQ(data("/v2/card-readers").size(), 2U);
}

// A PIN-pad reader whose features the card reports through pseudo-APDUs.
constexpr char pinpad_reader[] = "VASCO DIGIPASS 870";

// A suite of its own, because the reader name is fixed per suite through the template argument.
class PinPadReaderTest : public orv::test::PcscRigSuite<pinpad_reader> {
protected:
    static void SetUpTestSuite()
    {
        PcscRigSuite::SetUpTestSuite();
        readerapi::pcsc::registerPCSCReaderProvider();
    }

    PluginHostRig host;
    Card card{ByteBuffer::fromHexString(eid_atr)};
};

TEST_F(PinPadReaderTest, ReportsThePinPadOfAReaderThatVerifiesPins)
{
    // The answer is set before the card goes in, so it is ready whenever the reader is first asked
    // for its features. Its last two bytes, 90 00, are the status for success; the 06 00 before
    // them is the data from which "pinpad" must become true.
    card.model->answer(ByteBuffer{0xFF, 0xC2, 0x01, 0x00, 0x00}, ByteBuffer::fromHexString("06009000"));
    rig().insert(card.virtualCard, reader(0));
    // Kept in a named local, as a discarded result would be destroyed before the request is made.
    const auto plugin = host.open([](const VekRegistry& registry) { return ReaderPlugin(registry); });
    const auto reply = host.get("/v2/card-readers/" + make_reader_id(reader(0).name));
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_TRUE(reply.json().at("data").at("pinpad").as_bool());
    EXPECT_EQ(reply.json().at("data").at("card").at("atr").as_string(), eid_atr);
}

}  // namespace
