// The VERIFY command of a plaintext PIN, and the PINs refused before any command is sent.
#include "emv/EmvException.hpp"
#include "support/HexBytes.hpp"
#include "emv/smartcard/functor/EmvSmartCardVerifyPinFunctor.hpp"
#include "support/ExceptionMessage.hpp"

#include <gtest/gtest.h>

namespace {

using emv::smartcard::make_verify_pin_apdu;
using framework::memory::ByteBuffer;
using orv::test::hex;
using orv::test::messageOf;

// Copies the command into a buffer so that it can be compared with hex text as a whole.
ByteBuffer commandOf(const std::string& pin)
{
    const auto apdu = make_verify_pin_apdu(pin);
    return ByteBuffer(apdu.data(), apdu.size());
}

TEST(VerifyPinApduTest, PinBlockHoldsTheCountAndTheDigitsPaddedWithF)
{
    // The block has eight bytes whatever the PIN: one with the count in its low half, six for
    // digits and a last FF. Five digits leave half a byte, so 12345 ends as 5F; twelve digits (C)
    // fill all six and only the last FF remains.
    EXPECT_EQ(commandOf("1234"), hex("0020008008 24 1234FFFFFFFF FF"));
    EXPECT_EQ(commandOf("12345"), hex("0020008008 25 12345FFFFFFF FF"));
    EXPECT_EQ(commandOf("123456789012"), hex("0020008008 2C 123456789012 FF"));
}

TEST(VerifyPinApduTest, RefusesPinsOfTheWrongLengthOrWithOtherThanDigits)
{
    // Three and thirteen digits are the nearest lengths outside the allowed 4 to 12.
    for (const char* pin : {"", "123", "1234567890123"}) {
        SCOPED_TRACE(pin);
        EXPECT_EQ(messageOf<framework::InvalidArgumentException>([&] { make_verify_pin_apdu(pin); }),
                  "The length of the pin code is invalid.");
    }
    // A-F would enter the block as digits and cost a try on a wrong PIN.
    for (const char* pin : {"12A4", "abcd", "12 4", "1234G", "-123", "123\xC3\xA9"}) {
        SCOPED_TRACE(pin);
        // All these texts are 4 to 12 bytes long, so they pass the length check and reach the
        // check of characters. The last one ends in two bytes above 7F, which are negative where
        // char is signed.
        EXPECT_EQ(messageOf<emv::EmvInvalidPinException>([&] { make_verify_pin_apdu(pin); }),
                  "The pin code string contains invalid characters.");
    }
}

TEST(VerifyPinApduTest, LengthErrorsTellTheLengthAndTheBound)
{
    try {
        make_verify_pin_apdu("123");
        FAIL() << "no error";
    } catch (const framework::InvalidArgumentException& e) {
        const auto& tags = e.tags();
        // A tag name may carry its namespace in front, so a part of it is enough to match, while
        // the value must be equal.
        const auto has = [&](const std::string& name, const std::string& text) {
            return std::any_of(tags.begin(), tags.end(), [&](const auto& t) {
                return t.first.find(name) != std::string::npos && t.second == text;
            });
        };
        EXPECT_TRUE(has("pin_code_length_", "3"));
        EXPECT_TRUE(has("pin_code_minimum_length_", "4"));
    }
}

}  // namespace
