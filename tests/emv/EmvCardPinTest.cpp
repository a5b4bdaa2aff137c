// Offline plaintext PIN verification on the virtual EMV card, and the PIN pad where the reader
// has none.
#include "emv/EmvCardFixture.hpp"
#include "emv/EmvException.hpp"
#include "support/ExceptionMessage.hpp"

namespace {

using namespace orv::test;
using framework::memory::ByteBuffer;

TEST_F(EmvCardTest, CorrectPinVerifiesAfterSelectionAndProcessingOptions)
{
    insert(standardProfile());
    open().verifyPin("1234");
    const auto apdus = received();
    // Keeps the index size() - 2 below in range.
    ASSERT_GE(apdus.size(), 3u);
    EXPECT_EQ(apdus[apdus.size() - 2], hex("80A8000005 8303000037"));
    // P2 80 announces a plaintext PIN block, eight bytes long. Its first byte 24 is the format
    // digit 2 and the PIN length 4; the digits 1234 follow, and F fills the rest.
    EXPECT_EQ(apdus.back(), hex("0020008008 24 1234FFFFFFFF FF"));
    EXPECT_EQ(model_->triesLeft(), EmvCardModel::max_pin_tries);
}

TEST_F(EmvCardTest, WrongPinsCountDownToBlocked)
{
    insert(standardProfile());
    // The messages follow the number of tries the card reports after a wrong PIN. The third
    // attempt uses up the last try and gets the text without a count. From the fourth on the card
    // is blocked, and the correct 1234 no longer helps.
    const struct {
        const char* pin;
        const char* message;
    } attempts[] = {
        {"1111", "Invalid PIN, 2 tries remaining"},
        {"2222", "Invalid PIN, 1 try remaining"},
        {"3333", "Invalid PIN"},  // 63C0
        {"4444", "PIN blocked"},
        {"1234", "PIN blocked"},
    };
    for (const auto& attempt : attempts) {
        SCOPED_TRACE(attempt.pin);
        // Each attempt opens a new card object, yet the count goes on, because it is kept in the
        // card's model.
        EXPECT_EQ(messageOf<emv::EmvException>([&] { open().verifyPin(attempt.pin); }), attempt.message);
    }
    EXPECT_THROW(open().verifyPin("1111"), emv::EmvPinBlockedException);
}

TEST_F(EmvCardTest, WrongPinClassesTellTheTriesLeft)
{
    insert(standardProfile());
    EXPECT_THROW(open().verifyPin("1111"), emv::EmvInvalidPinTwoTriesRemainingException);
    EXPECT_THROW(open().verifyPin("1111"), emv::EmvInvalidPinOneTryRemainingException);
    // EXPECT_THROW with EmvInvalidPinException would also accept classes derived from it. The two
    // classes that state a number of tries are therefore caught first and fail the test, and the
    // plain one is the expected outcome.
    try {
        open().verifyPin("1111");
        FAIL() << "no error";
    } catch (const emv::EmvInvalidPinOneTryRemainingException&) {
        FAIL() << "63C0 read as one try left";
    } catch (const emv::EmvInvalidPinTwoTriesRemainingException&) {
        FAIL() << "63C0 read as two tries left";
    } catch (const emv::EmvInvalidPinException&) {
    }
}

TEST_F(EmvCardTest, CorrectPinResetsTheTryCounter)
{
    insert(standardProfile());
    EXPECT_THROW(open().verifyPin("1111"), emv::EmvInvalidPinTwoTriesRemainingException);
    EXPECT_THROW(open().verifyPin("1111"), emv::EmvInvalidPinOneTryRemainingException);
    // One try is left at this point. The correct PIN restores the full count, so the wrong one
    // after it is reported with two tries left again instead of using up the last.
    open().verifyPin("1234");
    EXPECT_EQ(model_->triesLeft(), EmvCardModel::max_pin_tries);
    EXPECT_THROW(open().verifyPin("1111"), emv::EmvInvalidPinTwoTriesRemainingException);
}

TEST_F(EmvCardTest, PinsRefusedByTheLibraryNeverReachTheCard)
{
    insert(standardProfile());
    // Two PINs with letters, one of three digits and one of thirteen. The exception types differ
    // between bad characters and bad length, so the loop accepts any, and the two lines after it
    // check one of each kind.
    for (const char* pin : {"12A4", "abcd", "123", "1234567890123"}) {
        SCOPED_TRACE(pin);
        EXPECT_ANY_THROW(open().verifyPin(pin));
    }
    EXPECT_THROW(open().verifyPin("12A4"), emv::EmvInvalidPinException);
    EXPECT_THROW(open().verifyPin("123"), framework::InvalidArgumentException);
    // No VERIFY (INS 20) went out, so a mistyped PIN cannot cost the holder a try.
    EXPECT_TRUE(received(0x20).empty());
    EXPECT_EQ(model_->triesLeft(), EmvCardModel::max_pin_tries);
    // Selection and processing options go first all the same.
    EXPECT_FALSE(received(0xA8).empty());
}

TEST_F(EmvCardTest, ReaderWithoutPinPadRefusesPinPadVerification)
{
    insert(standardProfile());
    EXPECT_EQ(messageOf<emv::EmvVerifyPinNotSupportedException>([&] { open().verifyPinOnReader(); }),
              "Verifying the pin code on the reader is not supported.");
    // The refusal comes after selection and processing options, not before: one GET PROCESSING
    // OPTIONS was sent.
    EXPECT_EQ(received(0xA8).size(), 1u);
    EXPECT_TRUE(received(0x20).empty());
}

TEST_F(EmvPinPadTest, DigitsTypedOnThePinPadAreVerifiedByTheCard)
{
    auto& model = insert(standardProfile());
    open().verifyPinOnReader();
    EXPECT_EQ(model.pinPadEntries(), 1u);
    // After selection and processing options the reader gets the EMV template, which the pad
    // fills; the library sends no VERIFY of its own.
    EXPECT_EQ(received(0xA8).size(), 1u);
    const auto pseudoApdus = received(0xC2);
    ASSERT_EQ(pseudoApdus.size(), 2u);  // the feature request, then VERIFY_PIN_DIRECT
    // The template is the last 13 bytes: a five-byte VERIFY header and the eight-byte PIN block.
    // The block starts with 20, a PIN length of 0, and has F in place of the digits, since the PIN
    // is not yet known.
    EXPECT_EQ(pseudoApdus.back().substr(pseudoApdus.back().size() - 13), hex("0020008008 20FFFFFFFFFFFFFF"));
    EXPECT_TRUE(received(0x20).empty());
    EXPECT_EQ(model.triesLeft(), EmvCardModel::max_pin_tries);
}

TEST_F(EmvPinPadTest, PinPadOutcomes)
{
    auto& model = insert(standardProfile());
    // What the pad does is set on the model before each verification, and the same card stays in
    // the reader throughout, so its try counter runs through all the outcomes.
    model.typeOnPinPad("9999");
    EXPECT_THROW(open().verifyPinOnReader(), emv::EmvInvalidPinTwoTriesRemainingException);
    model.cancelOnPinPad();
    EXPECT_EQ(messageOf<emv::EmvCancelledException>([&] { open().verifyPinOnReader(); }),
              "Verifing the pin code of the EMV card was cancelled.");
    model.timeOutOnPinPad();
    EXPECT_EQ(messageOf<emv::EmvTimeoutException>([&] { open().verifyPinOnReader(); }),
              "Verifing the pin code of the EMV card timed out.");
    // Of the three outcomes only the wrong PIN cost a try; cancelling and timing out left the
    // counter alone.
    EXPECT_EQ(model_->triesLeft(), EmvCardModel::max_pin_tries - 1);
    model.typeOnPinPad("1234");
    open().verifyPinOnReader();
    EXPECT_EQ(model_->triesLeft(), EmvCardModel::max_pin_tries);
}

}  // namespace
