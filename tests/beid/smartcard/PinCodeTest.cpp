/*
 * Checks how a PIN string becomes the verify command and how the card's status word becomes a
 * result or an exception. A PIN passes a length check and a hex conversion before it is packed
 * into an eight-byte block, and a refusal must explain itself without revealing the PIN. On the
 * way back, the status word is first turned into a verified flag with a count of tries, and a
 * second step throws according to these.
 */
#include "beid/BeidPinException.hpp"
#include "beid/smartcard/PinCode.hpp"
#include "framework/ExceptionDescription.hpp"
#include "support/ExceptionMessage.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace beid::smartcard;
using framework::memory::ByteBuffer;

// Gives the whole command as hex text, so the tables can compare header, length and PIN block at
// once.
std::string command_of(const std::string& pin)
{
    const auto apdu = make_apdu(pin);
    return ByteBuffer(apdu.data(), apdu.size()).toHexString();
}

TEST(MakeApdu, BuildsTheFormatTwoPinBlock)
{
    // The block starts with the digit 2 and the PIN length as one hex digit: 24 for four digits,
    // 2E for fourteen. The PIN follows and F fills the rest, so an odd length such as 12345 shares
    // its last byte with filler. Letters that are hex digits are accepted and come out in upper
    // case.
    const std::pair<const char*, const char*> cases[] = {
        {"1234", "0020000108241234FFFFFFFFFF"},
        {"12345", "00200001082512345FFFFFFFFF"},
        {"12345678901234", "00200001082E12345678901234"},
        {"abcDEF", "0020000108" "26ABCDEFFFFFFFFF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(command_of(c.first), c.second) << c.first;
    }
    // The digits and filler alone, 14 characters, without the leading format and length byte.
    EXPECT_EQ(make_pin_code("1234"), "1234FFFFFFFFFF");
}

TEST(MakeApdu, RefusesAPinOfBadLengthWithItsBound)
{
    // Three and fifteen digits lie just outside the accepted range of 4 to 14. The second column
    // is the bound that the description must name.
    const std::pair<const char*, const char*> cases[] = {
        {"", "pin_code_minimum_length_"},
        {"123", "pin_code_minimum_length_"},
        {"123456789012345", "pin_code_maximum_length_"},
    };
    for (const auto& c : cases) {
        try {
            make_apdu(c.first);
            ADD_FAILURE() << c.first;
        } catch (const beid::BeidInvalidPinException& e) {
            EXPECT_STREQ(e.what(), "The length of the pin code is invalid.");
            const std::string description = framework::describeException(e);
            EXPECT_NE(description.find("pin_code_length_"), std::string::npos) << description;
            // The actual length is reported, which helps to find the mistake without showing the
            // PIN.
            EXPECT_NE(description.find(std::to_string(std::string(c.first).size())), std::string::npos);
            EXPECT_NE(description.find(c.second), std::string::npos) << description;
        }
    }
}

TEST(MakeApdu, ACharacterOtherThanAHexDigitIsRefusedWithoutShowingThePin)
{
    // All four lengths lie within the bounds, so the length check passes and the refusal comes
    // from the characters.
    for (const char* pin : {"12 4", "12x4", "1234567g", "-123"}) {
        try {
            make_apdu(pin);
            ADD_FAILURE() << pin;
        } catch (const beid::BeidInvalidPinException& e) {
            EXPECT_STREQ(e.what(), "The pin code string contains invalid characters.");
            // The cause from the hex conversion must stay attached, because its text is looked for
            // next.
            ASSERT_TRUE(e.nested());
            const std::string description = framework::describeException(e);
            EXPECT_NE(description.find("The hex string contains invalid encoded characters"), std::string::npos);
            // That tag would carry the offending character, which is part of what the user typed
            // as a PIN.
            EXPECT_EQ(description.find("encoded_char_tag"), std::string::npos) << description;
            EXPECT_EQ(description.find(pin), std::string::npos) << description;
        }
    }
}

TEST(PinVerification, StatusWordsAndTheirOutcome)
{
    struct Case {
        std::uint16_t statusWord;
        const char* outcome;  // "" for verified
    };
    // The last digit of 63Cx is the number of tries left. Only 2, 1 and 0 have messages of their
    // own, and 6983 counts as 0.
    const Case cases[] = {
        {0x9000, ""},
        {0x63C2, "The pin code is incorrect, 2 tries remaining."},
        {0x63C1, "The pin code is incorrect, 1 try remaining."},
        {0x63C0, "The pin code is blocked."},
        {0x6983, "The pin code is blocked."},
        // A card allowing more tries: a wrong PIN, not a verified one.
        {0x63C3, "The pin code is incorrect."},
        {0x63C5, "The pin code is incorrect."},
        {0x63CF, "The pin code is incorrect."},
    };
    for (const auto& c : cases) {
        const std::string outcome = orv::test::messageOf<beid::BeidCardException>(
            [&] { validateRemainingPinRetries(pin_verification_of(c.statusWord)); });
        // An empty outcome means that nothing was thrown, for which messageOf gives "no error".
        EXPECT_EQ(outcome, *c.outcome ? c.outcome : "no error") << std::hex << c.statusWord;
    }
}

TEST(PinVerification, EachOutcomeHasItsClass)
{
    EXPECT_THROW(validateRemainingPinRetries({false, 0}), beid::BeidPinBlockedException);
    EXPECT_THROW(validateRemainingPinRetries({false, 1}), beid::BeidWrongPinOneTryRemainingException);
    EXPECT_THROW(validateRemainingPinRetries({false, 2}), beid::BeidWrongPinTwoTriesRemainingException);
    EXPECT_THROW(validateRemainingPinRetries({false, 3}), beid::BeidInvalidPinException);
    // The flag decides before the count: a verified PIN passes even though zero tries would
    // otherwise mean blocked.
    EXPECT_NO_THROW(validateRemainingPinRetries({true, 0}));
}

}  // namespace
