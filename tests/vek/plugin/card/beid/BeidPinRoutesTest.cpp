// The running service's eID sign, authenticate and verify-pin routes over HTTPS, against the
// virtual eID card on a real pcscd, on a plain reader and on a pseudo-APDU PIN-pad reader.
#include "BeidServiceRig.hpp"

#include "openssl-wrapper/certificate/SslCertificate.hpp"
#include "support/TestCrypto.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace orv::test;
using framework::memory::ByteBuffer;

// Reader names are arrays at namespace scope because the rig takes them as template arguments, and
// a string literal can't be one.
constexpr char virtualPcd[] = "Virtual PCD";
constexpr char pinPadReader[] = "VASCO DIGIPASS 870";

// An empty PIN leaves the key out altogether, so the service sees a body without a PIN and not one
// with an empty PIN. The values are pasted in unescaped and must hold no quote or backslash.
std::string signBody(const char* algorithm, const ByteBuffer& hash, const std::string& pin = "")
{
    std::string body = std::string(R"({"algorithm_reference":")") + algorithm + R"(","data":")" +
                       hash.toBase64String() + "\"";
    if (!pin.empty()) {
        body += R"(,"pin":")" + pin + "\"";
    }
    return body + "}";
}

// As in signBody, an empty PIN means no "pin" key, which is how the tests ask for the PIN pad.
std::string verifyBody(const char* key, const std::string& pin = "")
{
    std::string body = std::string(R"({"private_key_reference":")") + key + "\"";
    if (!pin.empty()) {
        body += R"(,"pin":")" + pin + "\"";
    }
    return body + "}";
}

// Whether the signature of the hash verifies under the key of the certificate (Base64 DER).
bool verifies(const web::json::value& certificateBase64, const char* digestName, const ByteBuffer& hash,
              const ByteBuffer& signature)
{
    openssl::Certificate certificate(ByteBuffer::fromBase64String(certificateBase64.as_string()));
    const auto key = certificate.publicKey();
    return rsaPkcs1Verify(key.get(), Bytes(hash.begin(), hash.end()), Bytes(signature.begin(), signature.end()),
                          digestName);
}

// The journal holds commands as hex text. Searching backwards from position 0 can only match at
// the start, so this is a prefix test that doesn't scan the rest of a command.
bool sent(const std::vector<std::string>& journal, const std::string& prefix)
{
    return std::any_of(journal.begin(), journal.end(),
                       [&](const std::string& command) { return command.rfind(prefix, 0) == 0; });
}

// The common start of the two longer commands below, which differ only in their last byte, 82 or
// 83. Checking for it therefore rules out both keys at once.
constexpr char mse[] = "002241B6";
constexpr char mse_pin_authentication[] = "002241B6050480018482";
constexpr char mse_pin_non_repudiation[] = "002241B6050480018483";

class BeidPinRoutes : public BeidServiceRig<virtualPcd> {
protected:
    // The card is in the reader before the service starts, so tests can send requests at once. A
    // test that needs other settings stops the service and starts it again.
    void SetUp() override
    {
        BeidServiceRig::SetUp();
        insert();
        startService();
    }
    const std::string pin = EidCardModel::default_pin;
};

// The same algorithm under two names: the word the route's JSON takes and the digest name the
// test's crypto helpers take.
struct Algorithm {
    const char* word;
    const char* digest;
};
const Algorithm algorithms[] = {{"md5", "MD5"}, {"sha1", "SHA1"}, {"sha256", "SHA256"}, {"sha512", "SHA512"}};

TEST_F(BeidPinRoutes, SignaturesOfEveryAlgorithmVerifyWithTheirKeysCertificateOnly)
{
    const auto nonRepudiation = dataOf(get("certificates/non-repudiation"));
    const auto authentication = dataOf(get("certificates/authentication"));
    for (const auto& algorithm : algorithms) {
        for (const bool authenticate : {false, true}) {
            SCOPED_TRACE(std::string(algorithm.word) + (authenticate ? " authenticate" : " sign"));
            // The message is the algorithm's own word; its content doesn't matter, only that the
            // hash has the length the algorithm demands.
            const ByteBuffer hash = digestOf(algorithm.digest, algorithm.word);
            const auto reply = post(authenticate ? "authenticate" : "sign", signBody(algorithm.word, hash, pin));
            // Stops the test here on a refusal, since the lines below need a signature to decode.
            ASSERT_EQ(reply.status, 200) << reply.body;
            const ByteBuffer signature = ByteBuffer::fromBase64String(dataOf(reply).as_string());
            const auto& own = authenticate ? authentication : nonRepudiation;
            const auto& other = authenticate ? nonRepudiation : authentication;
            EXPECT_TRUE(verifies(own, algorithm.digest, hash, signature));
            // Checking against the other certificate too shows that the route chose its own key.
            // With the first check alone, a card whose two certificates held one key would pass as
            // well.
            EXPECT_FALSE(verifies(other, algorithm.digest, hash, signature));
        }
    }
}

// A SHA-1 hash has 20 bytes where sha256 needs 32. The length is looked at only after the card was
// polled: with a card the answer is 801, and once the card is gone the same faulty hash answers
// 101.
TEST_F(BeidPinRoutes, AHashOfTheWrongLengthIsRefusedAfterThePollWithoutCommands)
{
    card.clearReceived();
    const auto reply = post("sign", signBody("sha256", digestOf("SHA1", "short"), pin));
    EXPECT_EQ(reply.status, 412);
    EXPECT_EQ(codeOf(reply), 801);
    // The refusal comes before a key is selected on the card.
    EXPECT_FALSE(sent(journal(), mse));
    remove();
    EXPECT_EQ(codeOf(post("authenticate", signBody("sha256", digestOf("SHA1", "short"), pin))), 101);
}

TEST_F(BeidPinRoutes, VerifyPinChecksEachKeysPinAndCountsWrongOnesDown)
{
    for (const auto& [key, command] : {std::pair{"authentication", mse_pin_authentication},
                                       std::pair{"non-repudiation", mse_pin_non_repudiation}}) {
        // Empties the journal for each key, so the command found below belongs to this request and
        // not to the previous one.
        card.clearReceived();
        const auto reply = post("verify-pin", verifyBody(key, pin));
        EXPECT_EQ(reply.status, 200) << reply.body;
        EXPECT_EQ(dataOf(reply), web::json::value::boolean(true));
        EXPECT_TRUE(sent(journal(), command)) << key;
    }
    // The codes follow the tries left on a card of three: 103 with two left, 104 with one, 105
    // with none.
    const int countdown[] = {103, 104, 105};
    for (const int code : countdown) {
        EXPECT_EQ(codeOf(post("verify-pin", verifyBody("authentication", "9999"))), code);
    }
    // Once the card is blocked the right PIN doesn't help; the answer stays 105.
    EXPECT_EQ(codeOf(post("verify-pin", verifyBody("authentication", pin))), 105);
}

TEST_F(BeidPinRoutes, AWrongPinOnACardOfFiveTriesIsNoSuccess)
{
    // With five tries, two wrong PINs leave four and then three. The codes 103 to 105 cover two
    // tries or fewer, so these higher counts have to answer 106.
    model->setTries(5, 5);
    EXPECT_EQ(codeOf(post("verify-pin", verifyBody("non-repudiation", "9999"))), 106);
    // 63C3 now: three tries left, still a wrong PIN.
    EXPECT_EQ(codeOf(post("verify-pin", verifyBody("non-repudiation", "9999"))), 106);
    EXPECT_EQ(model->triesLeft(), 3u);
    // A PIN of two digits gets the same code as a wrong one.
    EXPECT_EQ(codeOf(post("verify-pin", verifyBody("non-repudiation", "12"))), 106);
}

TEST_F(BeidPinRoutes, WithoutAPinAPlainReaderHasNoPinPad)
{
    EXPECT_EQ(codeOf(post("verify-pin", verifyBody("authentication"))), 107);
    EXPECT_EQ(codeOf(post("sign", signBody("sha256", digestOf("SHA256", "x")))), 107);
    // Without a PIN from the page or a pad, the sign request must end before such a command goes
    // to the card.
    EXPECT_FALSE(sent(journal(), "002A"));
}

// Bodies the routes refuse before the card is touched, and their codes.
struct BadBody {
    const char* route;
    const char* body;
    const char* contentType;
    int code;
};

TEST_F(BeidPinRoutes, BadBodiesAreRefusedBeforeTheCard)
{
    // Wrong JSON types give 800, the other refusals 801. These routes match the algorithm word
    // exactly, so "SHA256" is refused here although the container's serializer accepts it.
    const BadBody cases[] = {
        {"sign", "", "application/json", 801},
        {"sign", "not json", "text/plain", 801},
        {"sign", R"({"algorithm_reference":"sha256"})", "application/json", 801},
        {"authenticate", R"({"data":"AAAA"})", "application/json", 801},
        {"verify-pin", R"({"pin":"1234"})", "application/json", 801},
        {"verify-pin", R"({"private_key_reference":"signing","pin":"1234"})", "application/json", 801},
        {"sign", R"({"algorithm_reference":"SHA256","data":"AAAA"})", "application/json", 801},
        {"sign", R"({"algorithm_reference":"sha256","data":"not base64!"})", "application/json", 801},
        {"sign", R"({"algorithm_reference":"sha256","data":12})", "application/json", 800},
        {"verify-pin", R"({"private_key_reference":7})", "application/json", 800},
        {"sign", R"([1,2])", "application/json", 801},
    };
    // Cleared once before the loop, so the check after it covers the commands of every case
    // together.
    card.clearReceived();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.route) + " " + c.body);
        const auto reply = post(c.route, c.body, c.contentType);
        EXPECT_EQ(reply.status, 412);
        EXPECT_EQ(codeOf(reply), c.code) << reply.body;
    }
    EXPECT_EQ(journal(), std::vector<std::string>{});
}

TEST_F(BeidPinRoutes, AtFullLogLevelTheHandledLineIsThereAndNoPinAnywhere)
{
    // The fixture has already started the service, so it is stopped to change the log level and
    // then started again.
    ASSERT_EQ(service.stop(), 0);
    // Long enough that no time stamp or thread id of the log holds them by chance.
    const std::string secret = "739146258301";
    const std::string wrong = "826419573046";
    model->setPin(secret);
    service.setSetting("log_level", "\"full\"");
    startService();

    EXPECT_EQ(codeOf(post("verify-pin", verifyBody("authentication", wrong))), 103);
    EXPECT_EQ(dataOf(post("verify-pin", verifyBody("authentication", secret))), web::json::value::boolean(true));
    EXPECT_EQ(post("sign", signBody("sha256", digestOf("SHA256", "logged"), secret)).status, 200);
    // This body has a PIN but no algorithm, which brings a PIN into the path of a refused body as
    // well.
    EXPECT_EQ(codeOf(post("authenticate", R"({"pin":")" + secret + "\"}")), 801);

    // The failing request's line too: no authenticate request succeeded.
    ASSERT_TRUE(service.waitForLog("Handled POST BeID handle Authenticate"));
    ASSERT_TRUE(service.waitForLog("Handled POST BeID handle Sign"));
    ASSERT_TRUE(service.waitForLog("Handled POST BeID handle Verify PIN"));
    // Read only after the three handled lines have shown up, so the log already covers those
    // requests when it is searched.
    const std::string log = service.log();
    for (const std::string& code : {secret, wrong}) {
        EXPECT_EQ(log.find(code), std::string::npos) << code;
        // A PIN could also leak inside a logged command, where it would stand as a hex PIN block
        // and not as its digits. The block is searched for as written and in lower case.
        const std::string block = format2PinBlock(code).toHexString();
        EXPECT_EQ(log.find(block), std::string::npos) << block;
        std::string lower = block;
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        EXPECT_EQ(log.find(lower), std::string::npos) << lower;
    }
}

class BeidPinPadRoutes : public BeidServiceRig<pinPadReader> {
protected:
    void SetUp() override
    {
        BeidServiceRig::SetUp();
        insert();
        startService();
    }
};

TEST_F(BeidPinPadRoutes, WithoutAPinThePinPadIsUsedAndItsCancelAndTimeOutAreInternalErrors)
{
    // The PIN is set once and serves both requests that follow, which is why two entries are
    // counted below.
    model->typeOnPinPad(EidCardModel::default_pin);
    const auto verified = post("verify-pin", verifyBody("non-repudiation"));
    EXPECT_EQ(dataOf(verified), web::json::value::boolean(true)) << verified.body;
    const ByteBuffer hash = digestOf("SHA256", "pad");
    const auto signed_ = post("sign", signBody("sha256", hash));
    ASSERT_EQ(signed_.status, 200) << signed_.body;
    EXPECT_TRUE(verifies(dataOf(get("certificates/non-repudiation")), "SHA256", hash,
                         ByteBuffer::fromBase64String(dataOf(signed_).as_string())));
    EXPECT_EQ(model->pinPadEntries(), 2u);

    // Drops the commands of the successful signature, so that the check at the end sees only the
    // cancelled and the timed-out request.
    card.clearReceived();
    model->cancelOnPinPad();
    EXPECT_EQ(codeOf(post("verify-pin", verifyBody("authentication"))), 900);
    model->timeOutOnPinPad();
    EXPECT_EQ(codeOf(post("authenticate", signBody("sha1", digestOf("SHA1", "x")))), 900);
    EXPECT_FALSE(sent(journal(), "002A"));
    // Neither a cancel nor a time-out costs a try.
    EXPECT_EQ(model->triesLeft(), 3u);
}

}  // namespace
