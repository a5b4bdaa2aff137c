// The eID container's sign, authenticate and verify-pin routes in the running service over
// HTTPS, against the virtual eID card on a real pcscd: where the PIN comes from, the signatures
// checked with the card's certificates, the PIN counter, the PIN pad of a pseudo-APDU reader,
// and the service's refusal of a PIN it cannot decrypt.
#include "BeidContainerRig.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace orv::test;
using framework::memory::ByteBuffer;

constexpr char virtualPcd[] = "Virtual PCD";
constexpr char pinPadReader[] = "VASCO DIGIPASS 870";

constexpr char no_pin_source[] =
    "Failed to verify the pin without PIN code on a non-pinpad reader without osdialog enabled";
constexpr char no_dialog_pin[] = "Failed to retrieve the pin code from the user os dialog";

// Gives the two members without braces, so that the callers can put further members behind them.
std::string flags(bool pinpad, bool osDialog)
{
    return std::string(R"("pinpad":)") + (pinpad ? "true" : "false") + R"(,"os_dialog":)" +
           (osDialog ? "true" : "false");
}

// Brings its own leading comma and is empty without a PIN, so the body stays valid JSON either
// way. The text is not escaped: a PIN with a quote or a backslash would break the body.
std::string pinMember(const std::optional<std::string>& pin)
{
    return pin ? R"(,"pin":")" + *pin + "\"" : "";
}

// With sha256, no PIN and the default flags, the body holds pinpad false, os_dialog false, the
// algorithm_reference sha256 and the hash in Base64, and no pin member at all.
std::string signBody(const char* algorithm, const ByteBuffer& hash, const std::optional<std::string>& pin,
                     bool pinpad = false, bool osDialog = false)
{
    return "{" + flags(pinpad, osDialog) + R"(,"algorithm_reference":")" + algorithm + R"(","data":")" +
           hash.toBase64String() + "\"" + pinMember(pin) + "}";
}

std::string verifyBody(const std::optional<std::string>& pin, bool pinpad = false, bool osDialog = false)
{
    return "{" + flags(pinpad, osDialog) + pinMember(pin) + "}";
}

// The first four bytes of each card command in hex, as the journal writes them: class, instruction
// and two parameters. Matching on these leaves the length and data that follow open.
constexpr char mse[] = "002241B6";
constexpr char verify[] = "00200001";
constexpr char compute_signature[] = "002A9E9A";

class BeidContainerPins : public BeidContainerRig<virtualPcd> {
protected:
    void SetUp() override
    {
        BeidContainerRig::SetUp();
        insert();
        startService();
    }

    std::string pin() const { return encryptedPin(EidCardModel::default_pin); }
};

// The rows walk down the order of precedence: a PIN in the body beats everything, the pin pad
// beats the dialog, and each losing source is switched on beside the winner at least once. The
// error code, or the logged line, tells which source was tried.
TEST_F(BeidContainerPins, ThePagesPinWinsThenThePinPadThenTheDialogAndWithoutAnyNothingIsSent)
{
    const ByteBuffer hash = digestOf("SHA256", "choice");
    const struct {
        const char* name;
        bool withPin;
        bool pinpad;
        bool osDialog;
        int code;  // 0: signed
        // A text here also marks the cases in which no card command may have been sent. The pin
        // pad row has none, so its journal is left unchecked.
        const char* logged;
    } cases[] = {
        {"pin, pin pad and dialog", true, true, true, 0, nullptr},
        {"pin alone", true, false, false, 0, nullptr},
        // This reader has no PIN pad: the attempt shows the pad was chosen over the dialog.
        {"pin pad and dialog", false, true, true, 107, nullptr},
        // The service has no agent to show the dialog.
        {"dialog", false, false, true, 801, no_dialog_pin},
        {"none", false, false, false, 801, no_pin_source},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the journal, so that the check below sees this case's commands and not those of
        // a signature made before it.
        card.clearReceived();
        const auto body =
            signBody("sha256", hash, c.withPin ? std::optional(pin()) : std::nullopt, c.pinpad, c.osDialog);
        const auto reply = post("sign", body);
        if (c.code == 0) {
            ASSERT_EQ(reply.status, 200) << reply.body;
            EXPECT_TRUE(verifies(dataOf(get("certificates/non-repudiation")), "SHA256", hash,
                                 ByteBuffer::fromBase64String(dataOf(reply).as_string())));
            continue;
        }
        EXPECT_EQ(reply.status, 412);
        EXPECT_EQ(codeOf(reply), c.code) << reply.body;
        if (c.logged != nullptr) {
            EXPECT_TRUE(service.waitForLog(c.logged));
            EXPECT_EQ(journal(), std::vector<std::string>{});
        }
    }
    // The other two routes share the rule: both flags default to false and no PIN is given, so
    // there is no source left and the card hears nothing.
    for (const char* route : {"authenticate", "verify-pin"}) {
        card.clearReceived();
        const auto body = std::string(route) == "verify-pin" ? verifyBody(std::nullopt)
                                                             : signBody("sha1", digestOf("SHA1", "x"), std::nullopt);
        EXPECT_EQ(codeOf(post(route, body)), 801) << route;
        EXPECT_EQ(journal(), std::vector<std::string>{}) << route;
    }
}

// A body is read before the card is looked for: its errors need no card.
TEST_F(BeidContainerPins, BodiesAreReadBeforeTheCardIsLookedFor)
{
    remove();
    // Waits until the reader is seen empty; a request sent sooner could still find the card, and
    // the last case would not get its 101.
    ASSERT_TRUE(rig().waitForCard(reader().name, false));
    // Code 800 stands for text that is not JSON and for a pinpad that is not a boolean, 801 for a
    // body without pinpad and for the word sha-1. The last body is well formed, so it alone gets
    // as far as the missing card and answers 101.
    const struct {
        const char* route;
        std::string body;
        int code;
    } cases[] = {
        {"sign", "not json", 800},
        {"sign", R"({"os_dialog":true,"algorithm_reference":"sha1","data":"AQI="})", 801},
        {"authenticate", R"({"pinpad":true,"os_dialog":true,"algorithm_reference":"sha-1","data":"AQI="})", 801},
        {"verify-pin", R"({"pinpad":"yes","os_dialog":true})", 800},
        {"verify-pin", verifyBody(std::nullopt, true), 101},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.route) + " " + c.body);
        const auto reply = post(c.route, c.body);
        EXPECT_EQ(reply.status, 412);
        EXPECT_EQ(codeOf(reply), c.code) << reply.body;
    }
}

// Each signature is checked against both certificates. Passing with its own shows that the
// signature is good, and failing with the other shows that the route used the right key. The words
// mix upper and lower case, as in Sha256, because the route takes either.
TEST_F(BeidContainerPins, SignaturesOfEveryAlgorithmVerifyWithTheirKeysCertificateOnly)
{
    const auto nonRepudiation = dataOf(get("certificates/non-repudiation"));
    const auto authentication = dataOf(get("certificates/authentication"));
    const struct {
        const char* word;
        const char* digest;
    } algorithms[] = {{"MD5", "MD5"}, {"sha1", "SHA1"}, {"Sha256", "SHA256"}, {"sha512", "SHA512"}};
    for (const auto& algorithm : algorithms) {
        for (const bool authenticate : {false, true}) {
            SCOPED_TRACE(std::string(algorithm.word) + (authenticate ? " authenticate" : " sign"));
            const ByteBuffer hash = digestOf(algorithm.digest, algorithm.word);
            const auto reply = post(authenticate ? "authenticate" : "sign", signBody(algorithm.word, hash, pin()));
            ASSERT_EQ(reply.status, 200) << reply.body;
            const ByteBuffer signature = ByteBuffer::fromBase64String(dataOf(reply).as_string());
            EXPECT_TRUE(verifies(authenticate ? authentication : nonRepudiation, algorithm.digest, hash, signature));
            EXPECT_FALSE(verifies(authenticate ? nonRepudiation : authentication, algorithm.digest, hash, signature));
        }
    }
    // A hash of another length is refused after the PIN is known, before any card command.
    card.clearReceived();
    // A SHA-1 hash has 20 bytes where sha256 needs 32. The PIN is valid, so the length is the only
    // reason for the refusal, and the key selection must not appear in the journal.
    EXPECT_EQ(codeOf(post("sign", signBody("sha256", digestOf("SHA1", "short"), pin()))), 801);
    EXPECT_FALSE(sent(journal(), mse));
}

TEST_F(BeidContainerPins, VerifyPinSelectsTheNonRepudiationKeyAndCountsWrongPinsDown)
{
    card.clearReceived();
    // Both flags are on although a PIN is given, so the commands below also show that the PIN of
    // the body was used in place of the pad.
    const auto reply = post("verify-pin", verifyBody(pin(), true, true));
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(dataOf(reply), web::json::value::boolean(true));
    const auto commands = journal();
    ASSERT_GE(commands.size(), 2u);
    // The order matters: the key is selected first, by this exact command, and the PIN is verified
    // right after it. No signature may follow on this route.
    EXPECT_EQ(commands[0], "002241B6050480018483");
    EXPECT_EQ(commands[1].rfind(verify, 0), 0u) << commands[1];
    EXPECT_FALSE(sent(commands, compute_signature));

    // The card starts with three tries. Wrong PINs answer 103, then 104, and the third, which uses
    // up the last try, 105.
    for (const int code : {103, 104, 105}) {
        EXPECT_EQ(codeOf(post("verify-pin", verifyBody(encryptedPin("9999")))), code);
    }
    // The right PIN no longer helps once the tries are gone: it gets the same 105.
    EXPECT_EQ(codeOf(post("verify-pin", verifyBody(pin()))), 105);
}

TEST_F(BeidContainerPins, AClearOrNonBase64PinIsRefusedAndLeftOutOfTheLog)
{
    // SetUp has already started the service, so it is stopped here and started again with the new
    // log level.
    ASSERT_EQ(service.stop(), 0);
    // Long enough that no time stamp, port or thread id of the log holds it by chance.
    const std::string secret = "73915824";
    model->setPin(secret);
    service.setSetting("log_level", "\"full\"");
    startService();

    card.clearReceived();
    // The two fail in different ways. Eight digits are valid Base64 and decode to six bytes, which
    // are no encrypted PIN; the other text holds characters outside the Base64 alphabet.
    for (const std::string& clear : {secret, std::string("7391!x#5")}) {
        const auto reply = post("verify-pin", verifyBody(clear));
        EXPECT_EQ(reply.status, 412) << clear;
        EXPECT_NE(codeOf(reply), 0) << clear;
    }
    // Checked before the good PIN is sent, since that one does reach the card. No VERIFY command
    // here means that the refused PINs cost no try.
    EXPECT_FALSE(sent(journal(), verify));
    EXPECT_EQ(dataOf(post("verify-pin", verifyBody(encryptedPin(secret)))), web::json::value::boolean(true));
    EXPECT_EQ(model->triesLeft(), 3u);

    // The log is read only after this line is in it. Otherwise the searches below could pass just
    // because the log had not got that far.
    ASSERT_TRUE(service.waitForLog("Handled POST BeID handle Verify PIN [plugin:beid]"));
    const std::string log = service.log();
    // Besides both clear texts, the PIN block is looked for in hex, the form in which a logged
    // card command would give the PIN away.
    for (const std::string& text : {secret, std::string("7391!x#5"), format2PinBlock(secret).toHexString()}) {
        EXPECT_EQ(log.find(text), std::string::npos) << text;
    }
}

class BeidContainerPinPad : public BeidContainerRig<pinPadReader> {
protected:
    void SetUp() override
    {
        BeidContainerRig::SetUp();
        insert();
        startService();
    }
};

TEST_F(BeidContainerPinPad, WithoutAPinThePinPadIsUsedAndItsCancelAndTimeOutAnswerTheirCodes)
{
    // Scripted before the request, because post() returns only when the service has answered and
    // nothing could be typed in between.
    model->typeOnPinPad(EidCardModel::default_pin);
    const auto verified = post("verify-pin", verifyBody(std::nullopt, true, true));
    EXPECT_EQ(dataOf(verified), web::json::value::boolean(true)) << verified.body;
    const ByteBuffer hash = digestOf("SHA256", "pad");
    // Each request that uses the pad gets its own entry; the count of two below confirms that both
    // PINs were typed there.
    model->typeOnPinPad(EidCardModel::default_pin);
    const auto signed_ = post("sign", signBody("sha256", hash, std::nullopt, true));
    ASSERT_EQ(signed_.status, 200) << signed_.body;
    EXPECT_TRUE(verifies(dataOf(get("certificates/non-repudiation")), "SHA256", hash,
                         ByteBuffer::fromBase64String(dataOf(signed_).as_string())));
    EXPECT_EQ(model->pinPadEntries(), 2u);

    card.clearReceived();
    // Cancel answers 109 and a time-out 110. Neither may lead to a signature or use up a try, so
    // three are still left at the end.
    model->cancelOnPinPad();
    EXPECT_EQ(codeOf(post("verify-pin", verifyBody(std::nullopt, true))), 109);
    model->timeOutOnPinPad();
    EXPECT_EQ(codeOf(post("authenticate", signBody("sha1", digestOf("SHA1", "x"), std::nullopt, true))), 110);
    EXPECT_FALSE(sent(journal(), compute_signature));
    EXPECT_EQ(model->triesLeft(), 3u);
}

}  // namespace
