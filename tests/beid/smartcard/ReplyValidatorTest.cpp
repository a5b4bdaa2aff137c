/*
 * Checks which status words each card command accepts, and what the exception says and carries for
 * the others. A table drives the validators by name with a made-up reply, and further tests look
 * at exception classes, the command shown in the description and the size of a read. The
 * descriptions must help diagnosis but never include a PIN block. The last test covers recognising
 * the card by its exact ATR.
 */
#include "beid/BeidPinException.hpp"
#include "beid/smartcard/BelgiumEidCardAtr.hpp"
#include "beid/smartcard/BelgiumEidSmartCardReplyValidator.hpp"
#include "framework/ExceptionDescription.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using namespace beid::smartcard;
using Validator = BelgiumEidSmartCardReplyValidator;
using framework::card::protocol::Apdu;
using framework::card::protocol::case2;
using framework::card::protocol::case3;
using framework::memory::ByteBuffer;

// Sample commands for the validators. Nothing is sent; they only supply what an exception reports
// as the command.
const Apdu<case3> select(0x00, 0xA4, 0x02, 0x0C, {0x3F, 0x00});
const Apdu<case2> readBinary(0x00, 0xB0, 0x00, 0xFF, 0xFF);
const Apdu<case3> mse(0x00, 0x22, 0x41, 0xB6, {0x04, 0x80, 0x01, 0x84, 0x83});
const Apdu<case3> pso(0x00, 0x2A, 0x9E, 0x9A, {0x01, 0x02});
// Carries the block for PIN 1234, so a leak into a description can be found by searching for these
// digits.
const Apdu<case3> verify(0x00, 0x20, 0x00, 0x01, {0x24, 0x12, 0x34, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
// The pad check takes the reader's raw answer where the other checks take a command.
const ByteBuffer pinPadAnswer{0x63, 0xC2};

using Check = std::function<void(const Reply&)>;

struct Case {
    const char* check;
    std::uint16_t statusWord;
    const char* message;  // "" when accepted
};

// Gives the checks one signature by binding each to its sample command. A name not listed falls
// through to the PIN-pad check, so a new check needs a line of its own here.
Check check_named(const std::string& name)
{
    if (name == "select") return [](const Reply& r) { Validator::validateSelectFileReply(select, r); };
    if (name == "read") return [](const Reply& r) { Validator::validateReadBinaryReply(readBinary, r); };
    if (name == "mse") return [](const Reply& r) { Validator::validateSetSecurityEnvironmentReply(mse, r); };
    if (name == "sign") return [](const Reply& r) { Validator::validateSignReply(pso, r); };
    if (name == "verify") return [](const Reply& r) { Validator::validateVerifyPinReply(verify, r); };
    return [](const Reply& r) { Validator::validateVerifyPinOnReaderReply(pinPadAnswer, r); };
}

// Some accepted words are not plain success. A read accepts 6B00, and the PIN checks accept 63Cx
// and 6983, because a wrong or blocked PIN is a result to be judged later. The same word can
// differ by check: 6401 means cancelled on the pad but is a general failure for a PIN sent by the
// host. 0090 guards against swapped status bytes.
const Case cases[] = {
    {"select", 0x9000, ""},
    {"select", 0x6A82, "Failed to select the file on the Belgium eID card."},
    {"select", 0x0090, "Failed to select the file on the Belgium eID card."},
    {"read", 0x9000, ""},
    {"read", 0x6B00, ""},
    {"read", 0x6282, "Reading file data from the current file on the Belgium eID card failed."},
    {"mse", 0x9000, ""},
    {"mse", 0x6985, "Failed to set the security environment of the Belgium eID card "
            "(conditions of use not satisfied)."},
    {"mse", 0x6A80, "Failed to set the security environment of the Belgium eID card "
            "(invalid security parameters)."},
    {"mse", 0x6A88, "Failed to set the security environment of the Belgium eID card "
            "(referenced private key not found)."},
    {"mse", 0x9484, "Failed to set the security environment of the Belgium eID card "
            "(referenced algorithm not supported)."},
    {"mse", 0x6D00, "Failed to set the security environment of the Belgium eID card."},
    {"sign", 0x9000, ""},
    {"sign", 0x6982, "Failed to sign data with the Belgium eID card (security conditions not satisfied)."},
    {"sign", 0x6985, "Failed to sign data with the Belgium eID card (conditions of use not satisfied)."},
    {"sign", 0x6A80, "Failed to sign data with Belgium eID card."},
    {"verify", 0x9000, ""},
    {"verify", 0x6983, ""},
    {"verify", 0x63C1, ""},
    {"verify", 0x6400, "Verifing the pin code of the Belgium eID card timed out."},
    {"verify", 0x6700, "Verifing the pin code of the Belgium eID card failed."},
    {"verify", 0x6401, "Verifing the pin code of the Belgium eID card failed."},
    {"pinpad", 0x9000, ""},
    {"pinpad", 0x63C0, ""},
    {"pinpad", 0x6400, "Verifing the pin code of the Belgium eID card on the card reader timed out."},
    {"pinpad", 0x6401, "Verifing the pin code of the Belgium eID card on the card reader was cancelled."},
    {"pinpad", 0x6B80, "Verifing the pin code of the Belgium eID card on the card reader failed."},
};

TEST(ReplyValidator, EachCheckAcceptsItsStatusWordsAndNamesTheRest)
{
    for (const auto& c : cases) {
        std::string outcome = "accepted";
        try {
            // Builds the reply from one data byte, AB, and the status word, so that both can be
            // found again in the description.
            check_named(c.check)({ByteBuffer{0xAB}, c.statusWord});
        } catch (const beid::BeidCardException& e) {
            outcome = e.what();
            const std::string description = framework::describeException(e);
            // The tag prints the status word in decimal, so 0x6A82 is looked for as 27266.
            EXPECT_NE(description.find("card_apdu_sw_]: " + std::to_string(c.statusWord)), std::string::npos)
                << description;
            EXPECT_NE(description.find("card_apdu_rx_]: AB"), std::string::npos) << description;
        }
        // An empty message in the table stands for acceptance, in which case the outcome keeps its
        // initial value.
        EXPECT_EQ(outcome, *c.message ? c.message : "accepted") << c.check << " " << std::hex << c.statusWord;
    }
}

TEST(ReplyValidator, PinOutcomesHaveTheirClasses)
{
    // Callers tell a timeout or a cancelled entry from other failures by class, so the message
    // alone is not enough.
    EXPECT_THROW(Validator::validateVerifyPinReply(verify, {{}, 0x6400}), beid::BeidTimeoutException);
    EXPECT_THROW(Validator::validateVerifyPinOnReaderReply(pinPadAnswer, {{}, 0x6400}), beid::BeidTimeoutException);
    EXPECT_THROW(Validator::validateVerifyPinOnReaderReply(pinPadAnswer, {{}, 0x6401}), beid::BeidCancelledException);
}

TEST(ReplyValidator, TheCommandTagShowsTheCommandButNeverAPinBlock)
{
    // Returns the full description with its tags, not just the message. If nothing is thrown it
    // returns "no error", which holds none of the expected tags and fails the searches for them.
    const auto description_of = [](const std::function<void()>& action) {
        try {
            action();
        } catch (const beid::BeidCardException& e) {
            return framework::describeException(e);
        }
        return std::string("no error");
    };
    EXPECT_NE(description_of([] { Validator::validateSelectFileReply(select, {{}, 0x6A82}); })
                  .find("card_apdu_tx_]: 00A4020C023F00"),
              std::string::npos);
    EXPECT_NE(description_of([] { Validator::validateReadBinaryReply(readBinary, {{}, 0x6A82}); })
                  .find("card_apdu_tx_]: 00B000FFFF"),
              std::string::npos);
    const std::string pin = description_of([] { Validator::validateVerifyPinReply(verify, {{}, 0x6700}); });
    // The line break right after 08 proves that the shown command stops at the length byte, before
    // the PIN block.
    EXPECT_NE(pin.find("card_apdu_tx_]: 0020000108\n"), std::string::npos) << pin;
    EXPECT_EQ(pin.find("1234"), std::string::npos) << pin;
    // With no command at hand, the reader's raw answer takes the command's place in the tag.
    EXPECT_NE(description_of([] { Validator::validateVerifyPinOnReaderReply(ByteBuffer{0x6B, 0x80}, {{}, 0x6B80}); })
                  .find("card_apdu_tx_]: 6B80"),
              std::string::npos);
}

TEST(ReplyValidator, AReadBinaryChunkLongerThan255BytesIsRefused)
{
    // The sample command asks for 0xFF = 255 bytes, so 255 is the largest valid chunk. One byte
    // more is refused even though the status word reports success.
    EXPECT_NO_THROW(Validator::validateReadBinaryReply(readBinary, {ByteBuffer().append(255, 1), 0x9000}));
    EXPECT_THROW(Validator::validateReadBinaryReply(readBinary, {ByteBuffer().append(256, 1), 0x9000}),
                 beid::BeidCardException);
}

TEST(BelgiumEidAtr, OnlyTheThreeAtrsExactly)
{
    // The refused rows are near misses of the third ATR: one byte too many, one too few, and a
    // last byte of 10 in place of 11. A comparison by prefix or by length would let some of them
    // through.
    const std::pair<const char*, bool> cases[] = {
        {"3B989440FFA503010101AD1310", true},
        {"3B9894400AA503010101AD1310", true},
        {"3B9813400AA503010101AD1311", true},
        {"3B9813400AA503010101AD131100", false},
        {"3B9813400AA503010101AD13", false},
        {"3B9813400AA503010101AD1310", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isBelgiumEidAtr(ByteBuffer::fromHexString(c.first)), c.second) << c.first;
    }
}

}  // namespace
