// Signing and authenticating with the virtual eID card's keys, the PIN typed or on a PIN pad.
#include "beid/BeidPinException.hpp"
#include "mapping/EidCardRig.hpp"
#include "support/ExceptionMessage.hpp"
#include "support/LogRecorder.hpp"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <functional>

namespace {

using namespace orv::test;
using beid::mapping::AlgorithmReference;
using beid::mapping::BelgiumEidCard;
using framework::memory::ByteBuffer;

// The rig takes its reader name as a template argument, and a const char* argument must point to
// an object such as these arrays, not to a string literal. On the first reader an operation
// without a PIN is refused; on the second the PIN can come from the pad.
constexpr char virtualPcd[] = "Virtual PCD";
constexpr char pinPadReader[] = "VASCO DIGIPASS 870";

// The name must be one OpenSSL knows, such as "SHA256", because EVP_get_digestbyname finds the
// algorithm by it.
ByteBuffer digest(const char* name, const std::string& message)
{
    // EVP_Digest writes straight into the buffer, so it first gets the largest size a digest can
    // have.
    ByteBuffer out = ByteBuffer().append(EVP_MAX_MD_SIZE, 0x00);
    unsigned length = 0;
    EVP_Digest(message.data(), message.size(), out.data(), &length, EVP_get_digestbyname(name), nullptr);
    // Cuts the buffer to the bytes written, 32 for SHA-256. Left at full size, the hash would have
    // the wrong length for the card's SHA-256 operation.
    out.resize(length);
    return out;
}

// Whether the signature of the hash verifies under the certificate's key.
bool verifies(openssl::Certificate certificate, const char* digestName, const ByteBuffer& hash,
              const ByteBuffer& signature)
{
    // The local keeps the key object alive while the check uses the pointer that get() lends.
    const auto key = certificate.publicKey();
    // The digest name counts as much as the hash: a PKCS#1 signature also covers which algorithm
    // made the hash, so one made under another algorithm does not verify.
    return rsaPkcs1Verify(key.get(), Bytes(hash.begin(), hash.end()), Bytes(signature.begin(), signature.end()),
                          digestName);
}

// One operation of the sixteen: which key, which algorithm, PIN given or on the PIN pad.
struct Operation {
    // Shown when an expectation fails, and also used as the message that gets hashed, so each
    // operation signs a different hash.
    const char* name;
    // The OpenSSL name of the digest, used both to make the hash and to verify the signature.
    const char* digest;
    // Chooses the key, and with it the certificate that has to verify the signature.
    bool authentication;
    // A null pin selects the overload without a PIN argument, which leaves the entry to the
    // reader's pad. The eight table rows with these two ways give the sixteen.
    std::function<ByteBuffer(BelgiumEidCard&, const std::string* pin, const ByteBuffer& hash)> run;
};

// Each algorithm is a type of its own, AlgorithmReference<N>, so the choice falls at compile time.
// Wrapping the call in a std::function gives all rows one type, and a plain loop can run them.
template <beid::mapping::algorithm_reference_t N>
Operation operation(const char* name, const char* digestName, bool authentication)
{
    // The flag is captured by value because the lambda outlives this call.
    return {name, digestName, authentication, [authentication](BelgiumEidCard& card, const std::string* pin,
                                                                const ByteBuffer& hash) {
                if (authentication) {
                    return pin ? card.authenticate(*pin, AlgorithmReference<N>{}, hash)
                               : card.authenticate(AlgorithmReference<N>{}, hash);
                }
                return pin ? card.sign(*pin, AlgorithmReference<N>{}, hash) : card.sign(AlgorithmReference<N>{}, hash);
            }};
}

// In each row the constant and the digest name must mean the same algorithm; otherwise the card
// would sign under one and the test verify under another.
const Operation operations[] = {
    operation<beid::mapping::md5>("authenticate MD5", "MD5", true),
    operation<beid::mapping::sha1>("authenticate SHA-1", "SHA1", true),
    operation<beid::mapping::sha256>("authenticate SHA-256", "SHA256", true),
    operation<beid::mapping::sha512>("authenticate SHA-512", "SHA512", true),
    operation<beid::mapping::md5>("sign MD5", "MD5", false),
    operation<beid::mapping::sha1>("sign SHA-1", "SHA1", false),
    operation<beid::mapping::sha256>("sign SHA-256", "SHA256", false),
    operation<beid::mapping::sha512>("sign SHA-512", "SHA512", false),
};

// Tells whether a signature was asked of the card. Searching backwards from position 0 can match
// only at the start, so the same digits inside a hash or another command do not count.
bool sent_pso(const std::vector<std::string>& journal)
{
    for (const auto& command : journal) {
        if (command.rfind("002A9E9A", 0) == 0) {
            return true;
        }
    }
    return false;
}

class EidCardSignTest : public EidCardRig<virtualPcd> {
protected:
    void SetUp() override
    {
        // This override replaces the base SetUp, so it has to call it, and does so before insert()
        // uses the suite's rig and reader.
        EidCardRig::SetUp();
        insert();
    }
    // The model's own PIN, 1234, as the verify command expected further down shows.
    const std::string pin = EidCardModel::default_pin;
};

// Runs each key and algorithm with a given PIN and checks the result against the certificate read
// from the same card, so a mix-up of the two keys fails the test.
TEST_F(EidCardSignTest, EveryAlgorithmAndKeySignsSoThatTheCertificateVerifies)
{
    for (const auto& op : operations) {
        auto eid = open();
        const ByteBuffer hash = digest(op.digest, op.name);
        const ByteBuffer signature = op.run(eid, &pin, hash);
        auto certificate =
            op.authentication ? eid.readAuthenticationCertificate() : eid.readNonRepudiationCertificate();
        // 256 bytes is the signature length of a 2048-bit RSA key.
        EXPECT_EQ(signature.size(), 256u) << op.name;
        EXPECT_TRUE(verifies(std::move(certificate), op.digest, hash, signature)) << op.name;
    }
}

TEST_F(EidCardSignTest, SendsMseVerifyAndPsoAsTheCardExpects)
{
    const ByteBuffer sha256 = digest("SHA256", "document");
    open().sign(pin, AlgorithmReference<beid::mapping::sha256>{}, sha256);
    // The first command names algorithm 01 and key 83. The second carries the PIN block: 24 for
    // four digits, then 1234 and filler. The third has 0x33 = 51 data bytes, a 19-byte prefix
    // naming SHA-256 plus the 32-byte hash. The last fetches the signature.
    EXPECT_EQ(journal(), (std::vector<std::string>{
                             "002241B6050480018483",
                             "0020000108241234FFFFFFFFFF",
                             "002A9E9A333031300D060960864801650304020105000420" + sha256.toHexString(),
                             "00C0000000",
                         }));
    // Empties the journal so that the indexes below count from the start of the second operation.
    card.clearReceived();
    const ByteBuffer sha1 = digest("SHA1", "login");
    open().authenticate(pin, AlgorithmReference<beid::mapping::sha1>{}, sha1);
    // Authentication differs in both references: algorithm 02 and key 82. For SHA-1 the hash goes
    // out bare, 0x14 = 20 bytes with no prefix.
    EXPECT_EQ(journal()[0], "002241B6050480028482");
    EXPECT_EQ(journal()[2], "002A9E9A14" + sha1.toHexString());
}

TEST_F(EidCardSignTest, AHashOfTheWrongLengthSendsNothing)
{
    const auto bytes = [](std::size_t count) { return ByteBuffer().append(count, 0x01); };
    // Both keys are tried, with and without a PIN. Three of the lengths are right for another
    // algorithm, such as 20 bytes for MD5, and 33 is one byte over SHA-256.
    const std::pair<std::function<void(BelgiumEidCard&)>, const char*> cases[] = {
        {[&](BelgiumEidCard& c) { c.sign(pin, AlgorithmReference<beid::mapping::sha256>{}, bytes(33)); },
         "The SHA-256 hash has an incorrect length."},
        {[&](BelgiumEidCard& c) { c.authenticate(pin, AlgorithmReference<beid::mapping::md5>{}, bytes(20)); },
         "The MD5 hash has an incorrect length."},
        {[&](BelgiumEidCard& c) { c.sign(AlgorithmReference<beid::mapping::sha1>{}, bytes(16)); },
         "The SHA-1 hash has an incorrect length."},
        {[&](BelgiumEidCard& c) { c.authenticate(AlgorithmReference<beid::mapping::sha512>{}, bytes(32)); },
         "The SHA-512 hash has an incorrect length."},
    };
    for (const auto& c : cases) {
        auto eid = open();
        EXPECT_EQ(messageOf<framework::InvalidArgumentException>([&] { c.first(eid); }), c.second);
    }
    // The journal spans all four rounds, so this also shows that opening the card sends no command
    // by itself.
    EXPECT_TRUE(journal().empty());
}

TEST_F(EidCardSignTest, WrongPinsCountDownToBlockedAndNoSignatureFollows)
{
    const ByteBuffer hash = digest("SHA256", "x");
    // Each attempt opens the card anew, so the count of tries has to live in the card and not in
    // the object.
    const auto signWith = [&](const std::string& code) {
        auto eid = open();
        eid.sign(code, AlgorithmReference<beid::mapping::sha256>{}, hash);
    };
    EXPECT_THROW(signWith("1111"), beid::BeidWrongPinTwoTriesRemainingException);
    // The right PIN resets the counter.
    signWith(pin);
    EXPECT_EQ(model->triesLeft(), 3u);
    // The successful signature above left its command in the journal, which would make the last
    // check fail.
    card.clearReceived();
    EXPECT_THROW(signWith("1111"), beid::BeidWrongPinTwoTriesRemainingException);
    EXPECT_THROW(signWith("2222"), beid::BeidWrongPinOneTryRemainingException);
    EXPECT_THROW(signWith("3333"), beid::BeidPinBlockedException);
    // Once three wrong PINs have brought the count from 3 to 0, even the right one is refused.
    EXPECT_THROW(signWith(pin), beid::BeidPinBlockedException);
    EXPECT_FALSE(sent_pso(journal()));
}

TEST_F(EidCardSignTest, AWrongPinOnACardWithMoreTriesIsNotTakenForVerified)
{
    // Four tries are left before the attempt, so the wrong PIN leaves three. That equals the full
    // count of the default card, so the count alone must not be read as success.
    model->setTries(5, 4);
    auto eid = open();
    EXPECT_EQ(messageOf<beid::BeidInvalidPinException>(
                  [&] { eid.authenticate("9999", AlgorithmReference<beid::mapping::sha1>{}, digest("SHA1", "x")); }),
              "The pin code is incorrect.");
    EXPECT_EQ(model->triesLeft(), 3u);
    EXPECT_FALSE(sent_pso(journal()));
}

TEST_F(EidCardSignTest, APinTheCardCannotTakeIsRefusedBeforeTheVerify)
{
    // One PIN has a character that is not a hex digit, one is a digit too short and one, with 15,
    // a digit too long.
    for (const char* bad : {"12a!", "123", "123456789012345"}) {
        auto eid = open();
        EXPECT_THROW(eid.sign(bad, AlgorithmReference<beid::mapping::sha1>{}, digest("SHA1", "x")),
                     beid::BeidInvalidPinException);
    }
    for (const auto& command : journal()) {
        // Only commands starting with 0020, the verify, are ruled out; others may have gone out
        // before the PIN was looked at.
        EXPECT_EQ(command.rfind("0020", 0), std::string::npos) << command;
    }
}

TEST_F(EidCardSignTest, APlainReaderHasNoPinPadAndNoControlIsSent)
{
    auto eid = open();
    EXPECT_EQ(messageOf<beid::BeidVerifyPinNotSupportedException>(
                  [&] { eid.sign(AlgorithmReference<beid::mapping::sha256>{}, digest("SHA256", "x")); }),
              "Verifying the pin code on the reader is not supported.");
    // The security environment is set before the reader is asked for a pad, so that one command is
    // sent and nothing after it.
    EXPECT_EQ(journal(), std::vector<std::string>{"002241B6050480018483"});
    EXPECT_EQ(model->pinPadEntries(), 0u);
}

TEST_F(EidCardSignTest, TheLogAtItsFullestHoldsNoPin)
{
    const std::string secret = "975318642097";
    model->setPin(secret);
    // Created before the card is opened, so that it records the whole exchange.
    LogRecorder log;
    auto eid = open();
    eid.sign(secret, AlgorithmReference<beid::mapping::sha256>{}, digest("SHA256", "x"));
    EXPECT_THROW(eid.sign("864297531", AlgorithmReference<beid::mapping::sha256>{}, digest("SHA256", "y")),
                 beid::BeidWrongPinTwoTriesRemainingException);
    bool tracedVerify = false;
    for (const auto& entry : log.entries()) {
        // The PIN block packs two digits to a byte, so a logged block would show the PIN as plain
        // hex text: 2C975318642097FF for this one.
        EXPECT_EQ(entry.text.find(secret), std::string::npos) << entry.text;
        EXPECT_EQ(entry.text.find("864297531"), std::string::npos) << entry.text;
        // Proves that the verify command was logged, with its data masked. Without this the test
        // would also pass on an empty log.
        tracedVerify = tracedVerify || entry.text.find(">> 0020000108***") != std::string::npos;
    }
    EXPECT_TRUE(tracedVerify);
}

TEST_F(EidCardSignTest, TheCardRefusesWhatItCannotDo)
{
    struct Case {
        std::function<void(beid::smartcard::BelgiumEidSmartCard&)> command;
        const char* message;
    };
    // These commands go straight to the card object, past the steps sign() adds. They are an
    // unknown key, an unknown algorithm, a signature with nothing set up, and one with the
    // environment set but no PIN verified.
    const Case cases[] = {
        {[](auto& c) { c.setSecurityEnvironment(0x01, 0x81); },
         "Failed to set the security environment of the Belgium eID card (referenced private key not found)."},
        {[](auto& c) { c.setSecurityEnvironment(0x08, 0x82); },
         "Failed to set the security environment of the Belgium eID card (referenced algorithm not supported)."},
        {[](auto& c) { c.computeDigitalSignature(ByteBuffer().append(20, 0x01)); },
         "Failed to sign data with the Belgium eID card (security conditions not satisfied)."},
        {[](auto& c) {
             c.setSecurityEnvironment(0x02, 0x82);
             c.computeDigitalSignature(ByteBuffer().append(20, 0x01));
         },
         "Failed to sign data with the Belgium eID card (security conditions not satisfied)."},
    };
    for (const auto& c : cases) {
        auto eid = open();
        EXPECT_EQ(messageOf<beid::BeidCardException>([&] { c.command(eid.getCard()); }), c.message);
    }
}

class EidCardPinPadTest : public EidCardRig<pinPadReader> {
protected:
    void SetUp() override
    {
        EidCardRig::SetUp();
        insert();
    }
};

// No entry is scripted here, and the model then answers the pad with its right PIN.
TEST_F(EidCardPinPadTest, APinTypedOnThePadVerifiesAndTheCardSigns)
{
    const ByteBuffer hash = digest("SHA256", "pad");
    auto eid = open();
    const ByteBuffer signature = eid.sign(AlgorithmReference<beid::mapping::sha256>{}, hash);
    EXPECT_TRUE(verifies(eid.readNonRepudiationCertificate(), "SHA256", hash, signature));
    EXPECT_EQ(model->pinPadEntries(), 1u);
    const auto commands = journal();
    // Stops the test before the indexing below could run past the end of a short journal.
    ASSERT_GE(commands.size(), 3u);
    EXPECT_EQ(commands[1], "FFC2010000");
    // The length 0x20 = 32 covers 19 bytes of entry settings and a 13-byte verify command, whose
    // size stands in the settings as 0D000000, low byte first. The PIN block is an empty template,
    // 20 and filler, so the host never holds the digits.
    EXPECT_EQ(commands[2], "FFC2010620" "1E1E8947040C0402010904000000000D000000" "002000010820FFFFFFFFFFFFFF");
}

TEST_F(EidCardPinPadTest, WrongCancelledAndTimedOutEntries)
{
    struct Case {
        std::function<void()> entry;
        const char* message;
    };
    const Case cases[] = {
        {[&] { model->typeOnPinPad("4321"); }, "The pin code is incorrect, 2 tries remaining."},
        {[&] { model->cancelOnPinPad(); },
         "Verifing the pin code of the Belgium eID card on the card reader was cancelled."},
        {[&] { model->timeOutOnPinPad(); },
         "Verifing the pin code of the Belgium eID card on the card reader timed out."},
    };
    for (const auto& c : cases) {
        // Scripts the pad's next entry, so it has to run before the operation asks for the PIN.
        c.entry();
        auto eid = open();
        EXPECT_EQ(messageOf<beid::BeidCardException>(
                      [&] { eid.authenticate(AlgorithmReference<beid::mapping::sha1>{}, digest("SHA1", "x")); }),
                  c.message);
    }
    EXPECT_FALSE(sent_pso(journal()));
    // The table compares messages through the common base class; this checks that a cancelled
    // entry also has a class of its own for callers to catch.
    EXPECT_THROW(
        {
            model->cancelOnPinPad();
            auto eid = open();
            eid.authenticate(AlgorithmReference<beid::mapping::sha1>{}, digest("SHA1", "x"));
        },
        beid::BeidCancelledException);
}

}  // namespace
