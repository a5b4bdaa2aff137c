// The EMV container in the running service over HTTPS, on a pcscd of the test's own with the
// virtual EMV card.
#include "EmvContainerWorld.hpp"

#include "support/HexBytes.hpp"
#include "support/ScriptedCard.hpp"

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace orv::test;
using framework::memory::ByteBuffer;
using web::json::value;

// INS byte of the ISO 7816 VERIFY command, which received() compares with the second byte of each
// APDU the card recorded.
constexpr std::uint8_t verify_ins = 0x20;

// A set drops the order of the members, so a filter naming the parts in either order compares
// equal. as_object() throws on anything but an object, so a null answer fails the test instead of
// passing for an empty one.
std::set<std::string> keysOf(const value& object)
{
    std::set<std::string> keys;
    for (const auto& [key, member] : object.as_object()) {
        keys.insert(key);
    }
    return keys;
}

// Keeps the order of the array, so a comparison with a vector checks the order of the applications
// as well as their names.
std::vector<std::string> labelsOf(const value& applications)
{
    std::vector<std::string> labels;
    for (const auto& application : applications.as_array()) {
        labels.push_back(application.at("label").as_string());
    }
    return labels;
}

ByteBuffer fromBase64(const value& text)
{
    return ByteBuffer::fromBase64String(text.as_string());
}

class EmvContainerTest : public ::testing::Test {
protected:
    // The PIN goes in encrypted, since the running service answers 412/299 to a plain one. It
    // needs no JSON escaping because the Base64 alphabet has neither quotes nor backslashes.
    std::string pinBody(const std::string& pin) const
    {
        return R"({"pin":")" + world.encryptedPin(pin) + R"(","pinpad":false,"os_dialog":false})";
    }

    // GoogleTest builds a new fixture for each test, so every test starts its own service and no
    // try counter, log or recorded APDU carries over.
    EmvContainerWorld world;
};

TEST_F(EmvContainerTest, RootRouteReadsThePartsItsFilterNames)
{
    world.insert();
    // An empty operation ends the path at the reader id, and without a query both parts are read.
    const HttpsReply both = world.get("");
    ASSERT_EQ(both.status, 200) << both.body;
    const value data = both.json().at("data");
    EXPECT_EQ(labelsOf(data.at("applications")), (std::vector<std::string>{"MAESTRO", "BANCONTACT", "MASTERCARD"}));
    EXPECT_EQ(data.at("applications").at(0).at("aid").as_string(), "A0000000043060");
    EXPECT_EQ(data.at("application_data").at("pan").as_string(), "5413330089010434");
    EXPECT_EQ(data.at("application_data").at("name").as_string(), "DOE/JOHN");

    // Names match by exact case, and an unknown name is left out rather than refused, so the
    // answer is still 200 with an empty object. Empty entries around commas are skipped. The last
    // case shows that a percent-escaped hyphen does not match application-data.
    const struct {
        const char* query;
        std::set<std::string> keys;
    } cases[] = {
        {"filter=applications", {"applications"}},
        {"filter=application-data", {"application_data"}},
        {"filter=applications,application-data", {"applications", "application_data"}},
        {"filter=application-data,applications", {"applications", "application_data"}},
        {"filter=Applications", {}},
        {"filter=", {}},
        {"filter=,applications,", {"applications"}},
        {"filter=application%2Ddata", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        const HttpsReply reply = world.get("", c.query);
        ASSERT_EQ(reply.status, 200) << reply.body;
        EXPECT_EQ(keysOf(reply.json().at("data")), c.keys);
    }
}

TEST_F(EmvContainerTest, AnyOtherQueryIsRefusedBeforeTheCard)
{
    world.insert();
    // A known filter beside another parameter, an unknown name alone and a repeated filter are all
    // refused.
    for (const char* query : {"filter=applications&x=1", "x=1", "filter=applications&filter=application-data"}) {
        SCOPED_TRACE(query);
        EXPECT_EQ(outcome(world.get("", query)), "412/801");
    }
    // The refusal has to come before any exchange with the card, so not even a SELECT may have
    // been recorded.
    EXPECT_TRUE(world.card->receivedApdus().empty());
    // Both kinds of refusal carry code 801, so only the log tells them apart.
    EXPECT_TRUE(world.service.waitForLog("Multiple query parameters specified"));
    EXPECT_TRUE(world.service.waitForLog("Incorrect query parameter specified"));
}

TEST_F(EmvContainerTest, CardsOfEveryFormAnswerTheSameApplicationData)
{
    // shape changes the profile the card is built from, while answers changes how the finished
    // model replies. With 61xx the rest of an answer has to be fetched by GET RESPONSE, and with
    // 6Cxx the command has to be repeated with the length the card names.
    const struct {
        const char* name;
        void (*shape)(EmvCardModel::Profile&);
        void (*answers)(EmvCardModel&);
    } cases[] = {
        {"contact, directory", [](EmvCardModel::Profile&) {}, [](EmvCardModel&) {}},
        {"contactless, PPSE", [](EmvCardModel::Profile& p) { p.contactless = true; }, [](EmvCardModel&) {}},
        {"no directory", [](EmvCardModel::Profile& p) { p.hasDirectory = false; }, [](EmvCardModel&) {}},
        {"format 1", [](EmvCardModel::Profile& p) { p.formatOne = true; }, [](EmvCardModel&) {}},
        {"61xx", [](EmvCardModel::Profile&) {}, [](EmvCardModel& m) { m.setChainedAnswers(true); }},
        {"6Cxx", [](EmvCardModel::Profile&) {}, [](EmvCardModel& m) { m.setWrongLengthAnswers(true); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto profile = EmvContainerWorld::standardProfile();
        c.shape(profile);
        // Inserting takes out the card of the previous case first. The reply behaviour is set on
        // the returned model before the request that reads the card.
        c.answers(world.insert(profile));
        const HttpsReply reply = world.get("application-data");
        ASSERT_EQ(reply.status, 200) << reply.body;
        EXPECT_EQ(reply.json().at("data").at("pan").as_string(), "5413330089010434");
        EXPECT_EQ(reply.json().at("data").at("name").as_string(), "DOE/JOHN");
    }
}

TEST_F(EmvContainerTest, ApplicationsOfACardWithoutDirectoryAreTheKnownOnesItSelects)
{
    auto profile = EmvContainerWorld::standardProfile();
    profile.hasDirectory = false;
    world.insert(profile);
    const HttpsReply reply = world.get("applications");
    ASSERT_EQ(reply.status, 200) << reply.body;
    const value applications = reply.json().at("data");
    int mastercard = 0;
    for (const auto& application : applications.as_array()) {
        // The comparison adds 1 or 0. Expecting exactly 1 catches an application listed twice as
        // well as one that is missing.
        mastercard += application.at("aid").as_string() == "A0000000041010";
    }
    EXPECT_EQ(mastercard, 1);
}

TEST_F(EmvContainerTest, NineteenDigitPanAndTheStopRule)
{
    auto profile = EmvContainerWorld::standardProfile();
    // Nineteen digits is the longest PAN EMV allows. The count is odd, so its packed form of two
    // digits to a byte needs a filler nibble, which must not reach the answer.
    profile.pan = "6703444444444444449";
    world.insert(profile);
    const HttpsReply reply = world.get("application-data");
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.json().at("data").at("pan").as_string(), "6703444444444444449");
    // The record with the second PAN (SFI 2, record 2) is never read.
    for (const auto& read : world.received(0xB2)) {
        // P1 02 is the record number. P2 is the SFI shifted left three bits plus 4, which selects
        // one record by number: (2 << 3) | 4 = 0x14.
        EXPECT_NE(read, hex("00B2021400"));
    }
}

TEST_F(EmvContainerTest, CertificatesOfAnApplication)
{
    world.insert();
    const auto& chain = EmvContainerWorld::chain();
    // The AID is sent in lower case here and in upper case for the issuer certificate below, since
    // both forms name the same application.
    const HttpsReply icc = world.post("icc-public-key-certificate", R"({"aid":"a0000000043060"})");
    ASSERT_EQ(icc.status, 200) << icc.body;
    const value iccData = icc.json().at("data");
    EXPECT_EQ(fromBase64(iccData.at("data")), chain.iccCertificate);
    EXPECT_EQ(fromBase64(iccData.at("exponent")), chain.iccExponent);
    EXPECT_EQ(fromBase64(iccData.at("remainder")), chain.iccRemainder);
    // The ICC certificate is signed with the issuer's key, so that key recovers it. In EMV the
    // recovered data starts with the header 6A and the format byte 04 of an ICC certificate and
    // ends with the trailer BC, which shows that the bytes came through whole and in order.
    const ByteBuffer recovered = rsaRecover(chain.issuer.get(), fromBase64(iccData.at("data")));
    EXPECT_EQ(recovered.substr(0, 2), hex("6A04"));
    EXPECT_EQ(recovered.back(), 0xBC);

    const HttpsReply issuer = world.post("issuer-public-key-certificate", R"({"aid":"A0000000043060"})");
    ASSERT_EQ(issuer.status, 200) << issuer.body;
    EXPECT_EQ(fromBase64(issuer.json().at("data").at("data")), chain.issuerCertificate);
    EXPECT_EQ(fromBase64(issuer.json().at("data").at("remainder")), chain.issuerRemainder);

    // A well-formed AID that the card does not have answers 100, unlike the malformed ones below,
    // which answer 801.
    EXPECT_EQ(outcome(world.post("icc-public-key-certificate", R"({"aid":"A0000000999999"})")), "412/100");
    // The requests above have filled the record, so it is emptied here to show that the next two
    // never reach the card. A00000 is only three bytes, below the five an AID needs.
    world.card->clearReceived();
    EXPECT_EQ(outcome(world.post("issuer-public-key-certificate", R"({"aid":"A00000"})")), "412/801");
    EXPECT_EQ(outcome(world.post("issuer-public-key-certificate", "")), "412/801");
    EXPECT_TRUE(world.card->receivedApdus().empty());
}

TEST_F(EmvContainerTest, PinsFromThePageCountDownToBlocked)
{
    world.insert();
    EXPECT_EQ(outcome(world.post("verify-pin", pinBody("1234"))), "true");
    // The steps share one card and depend on their order, because the try counter lives in the
    // model. Three wrong PINs in a row answer 103, 104 and 106, and then even the right PIN is
    // refused with 105.
    const struct {
        const char* pin;
        const char* outcome;
    } steps[] = {
        {"1111", "412/103"}, {"1111", "412/104"}, {"1111", "412/106"}, {"1234", "412/105"},
    };
    for (const auto& step : steps) {
        EXPECT_EQ(outcome(world.post("verify-pin", pinBody(step.pin))), step.outcome);
    }
}

TEST_F(EmvContainerTest, PinsTheCardNeverSees)
{
    world.insert();
    // The bodies fail at different points: PINs of 3 and 13 digits lie just outside EMV's range of
    // 4 to 12, and 12AB has a valid length but holds letters. The dialog case fails because this
    // world starts no agent to show one.
    const struct {
        const char* name;
        std::string body;
        const char* outcome;
    } cases[] = {
        {"letters", pinBody("12AB"), "412/106"},
        {"three digits", pinBody("123"), "412/801"},
        {"thirteen digits", pinBody("1234567890123"), "412/801"},
        {"a plain PIN to the service", R"({"pin":"1234","pinpad":false,"os_dialog":false})", "412/299"},
        {"no PIN source", R"({"pinpad":false,"os_dialog":false})", "412/801"},
        {"the dialog without an agent", R"({"pinpad":false,"os_dialog":true})", "412/801"},
        {"no body", "", "412/801"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(world.post("verify-pin", c.body)), c.outcome);
    }
    // The absence of VERIFY and the full try counter check the same rule from both sides: a
    // refused body must not cost the user a try.
    EXPECT_TRUE(world.received(verify_ins).empty());
    EXPECT_EQ(world.model->triesLeft(), EmvCardModel::max_pin_tries);
    // Several cases answer 801, so these log lines show that the dialog case and the case without
    // a PIN source each failed for their own reason.
    EXPECT_TRUE(world.service.waitForLog("Failed to retrieve the pin code from the user os dialog"));
    EXPECT_TRUE(world.service.waitForLog(
        "Failed to verify the pin without PIN code on a non-pinpad reader without osdialog enabled"));
    // A PIN pad the reader does not have.
    EXPECT_EQ(outcome(world.post("verify-pin", R"({"pinpad":true,"os_dialog":false})")), "412/107");
}

TEST_F(EmvContainerTest, ReaderWithoutCardOrLosingIt)
{
    EXPECT_EQ(outcome(world.get("applications")), "412/101");
    // This body has no PIN source and answers 801 when a card is present. Here it answers 101, so
    // the reader is checked after the body is parsed but before a PIN is looked for.
    EXPECT_EQ(outcome(world.post("verify-pin", R"({"pinpad":false,"os_dialog":false})")), "412/101");
    // The body is read before the reader.
    EXPECT_EQ(outcome(world.post("verify-pin", "")), "412/801");
    // A card whose ATR does not begin with 3B or 3F.
    auto other = std::make_shared<ScriptedCard>(hex("3A9813400AA503010101AD1311"));
    VirtualCard otherCard(other);
    world.rig.insert(otherCard, world.rig.reader());
    EXPECT_EQ(outcome(world.get("applications")), "412/102");
    // This card was inserted through the rig, so world.insert() does not know it and would not
    // take it out. It has to leave the reader before the next card goes in.
    world.rig.remove(otherCard, world.rig.reader());

    // A card leaving in the middle of a read, then the empty reader.
    world.insert().setHostility(EmvHostility::leavesOnReadRecord);
    EXPECT_EQ(outcome(world.get("application-data")), "412/101");
    // Waits until the reader is reported empty, so that the last request meets an empty reader and
    // not a card that is still leaving.
    ASSERT_TRUE(world.rig.waitForCard(world.rig.reader().name, false));
    EXPECT_EQ(outcome(world.get("application-data")), "412/101");
}

TEST_F(EmvContainerTest, HostileCardsFailTheRequestAndTheNextIsServed)
{
    // An SFI in EMV runs from 1 to 30 and records count from 1, so the values named here fall
    // outside those ranges. Bad directory or file locator values answer 100, while broken record
    // encoding and an answer that never ends give 900.
    const struct {
        EmvHostility hostility;
        const char* outcome;
    } cases[] = {
        {EmvHostility::directorySfiZero, "412/100"},      {EmvHostility::directorySfi31, "412/100"},
        {EmvHostility::directorySfi40, "412/100"},        {EmvHostility::fileLocatorSfi31, "412/100"},
        {EmvHostility::fileLocatorRecordZero, "412/100"}, {EmvHostility::hugeFileLocator, "412/100"},
        {EmvHostility::fiveByteLength, "412/900"},        {EmvHostility::fillerAfterRecord, "412/900"},
        {EmvHostility::endlessMoreData, "412/900"},
    };
    // One card stays in the reader for all cases. The normal read after each failure therefore
    // shows that neither the service nor its connection to the card was left stuck.
    auto& model = world.insert();
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.hostility));
        model.setHostility(c.hostility);
        EXPECT_EQ(outcome(world.get("")), c.outcome);
        model.setHostility(EmvHostility::none);
        EXPECT_EQ(world.get("application-data").status, 200);
    }
}

TEST_F(EmvContainerTest, TwoRequestsOnOneCardTakeTurns)
{
    using namespace std::chrono_literals;
    // The slow card stretches each request, so that the two sent together below really overlap.
    world.insert(EmvContainerWorld::standardProfile(), CardConduct::slow(20ms));
    ASSERT_EQ(world.get("application-data").status, 200);
    // The commands of one request on its own are the pattern for the comparison. The record is
    // then cleared, or they would be counted again in the final list.
    std::vector<ByteBuffer> oneRequest = world.card->receivedApdus();
    world.card->clearReceived();

    auto first = world.getAsync("application-data");
    auto second = world.getAsync("application-data");
    EXPECT_EQ(first.get().status, 200);
    EXPECT_EQ(second.get().status, 200);
    // The second request's commands all come after the first's: it waited for the transaction.
    std::vector<ByteBuffer> twoRequests = oneRequest;
    // Both requests send the same commands, so it does not matter which of them gets the card
    // first. Any interleaving would break the doubled sequence.
    twoRequests.insert(twoRequests.end(), oneRequest.begin(), oneRequest.end());
    EXPECT_EQ(world.card->receivedApdus(), twoRequests);
}

TEST_F(EmvContainerTest, RoutesAnswerOnlyTheirMethod)
{
    world.insert();
    // A known route called with the wrong method answers 405 and an unknown one 404, in both cases
    // without a command to the card.
    EXPECT_EQ(world.get("verify-pin").status, 405);
    EXPECT_EQ(world.post("applications", "{}").status, 405);
    EXPECT_EQ(world.get("unknown").status, 404);
    EXPECT_TRUE(world.card->receivedApdus().empty());
}

TEST_F(EmvContainerTest, TheLogAtLevelFullHoldsNoCardholderDataOrPin)
{
    auto profile = EmvContainerWorld::standardProfile();
    // An eight-digit PIN is unlikely to turn up by chance in a port or a time stamp, as 1234
    // could, so a match in the log means a leak.
    profile.pin = "86429753";
    world.insert(profile);
    ASSERT_EQ(world.get("").status, 200);
    ASSERT_EQ(outcome(world.post("verify-pin", pinBody("86429753"))), "true");
    // The refused plain PIN is sent on purpose, because the path that rejects a body must not log
    // it either.
    ASSERT_EQ(outcome(world.post("verify-pin", R"({"pin":"86429753","pinpad":false,"os_dialog":false})")),
              "412/299");
    ASSERT_TRUE(world.service.waitForLog("Handled POST Emv Verify PIN [plugin:emv]"));
    const std::string log = world.service.log();
    // The third entry is DOE/JOHN in hexadecimal, as a dump of the card's answer would show it.
    // The PAN needs no second form, since its packed digits read the same in a dump.
    for (const char* secret : {"5413330089010434", "DOE/JOHN", "444F452F4A4F484E", "86429753"}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    }
}

class EmvContainerPinPadTest : public ::testing::Test {
protected:
    // The reader name is all that differs from the world above, whose default reader answers
    // 412/107 to a PIN pad request.
    EmvContainerWorld world{"VASCO DIGIPASS 870"};
};

TEST_F(EmvContainerPinPadTest, PinPadOutcomes)
{
    auto& model = world.insert();
    const std::string pinPad = R"({"pinpad":true,"os_dialog":false})";
    // The user's action is set before each request, because post() returns only once the service
    // has answered.
    model.typeOnPinPad("1234");
    EXPECT_EQ(outcome(world.post("verify-pin", pinPad)), "true");
    model.typeOnPinPad("9999");
    EXPECT_EQ(outcome(world.post("verify-pin", pinPad)), "412/103");
    model.cancelOnPinPad();
    EXPECT_EQ(outcome(world.post("verify-pin", pinPad)), "412/109");
    model.timeOutOnPinPad();
    EXPECT_EQ(outcome(world.post("verify-pin", pinPad)), "412/110");
    // With the PIN entered on the reader, no VERIFY may show among the APDUs the card recorded.
    EXPECT_TRUE(world.received(verify_ins).empty());
}

}  // namespace
