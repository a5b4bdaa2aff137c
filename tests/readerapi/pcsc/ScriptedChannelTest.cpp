// CCID feature discovery on the card channels, where vpcd cannot answer a feature request.
#include "pcsc/ScriptedBinding.hpp"
#include "readerapi/core/CardReaderException.hpp"
#include "readerapi/pcsc/PCSCCardReader.hpp"
#include "support/LogRecorder.hpp"

namespace {

using namespace orv::test;
using framework::memory::ByteBuffer;
using readerapi::ccid::Feature;
using Reader = readerapi::pcsc::PCSCCardReader<ScriptedContext, ScriptedHandle>;

// The helpers replace one callback each, so a test can change the driver's answer and leave the
// card's as it is.
class ScriptedChannelTest : public ScriptedPcscTest {
protected:
    // The reader object ends with this function, so the channel must work without it. Each call
    // also makes a new reader, so features found by an earlier call are not reused.
    static std::unique_ptr<readerapi::detail::ICardChannel> channelOf(const std::string& readerName)
    {
        Reader reader(readerName);
        return reader.createCardChannel();
    }

    // The callback keeps only the pointer, so the text has to outlive the script's use of it, as a
    // string literal does.
    void driverAnswers(const char* hex)
    {
        script().control = [hex](DWORD, const ByteBuffer&, BYTE* out, DWORD* returned) {
            return ScriptedPcscApi::answer(ByteBuffer::fromHexString(hex), out, returned);
        };
    }
    void driverFails()
    {
        script().control = [](DWORD, const ByteBuffer&, BYTE*, DWORD*) {
            return static_cast<LONG>(SCARD_E_NOT_TRANSACTED);
        };
    }
    // A driver without control commands (vpcd's): pcscd answers that the feature is unsupported.
    void driverHasNoControls()
    {
        script().control = [](DWORD, const ByteBuffer&, BYTE*, DWORD*) {
            return static_cast<LONG>(SCARD_E_UNSUPPORTED_FEATURE);
        };
    }
    // Also checks that the one command sent to the card is the request for the feature list.
    void cardAnswers(const char* hex)
    {
        script().transmit = [hex](const ByteBuffer& command, BYTE* out, DWORD* length) {
            EXPECT_EQ(command, (ByteBuffer{0xFF, 0xC2, 0x01, 0x00, 0x00}));
            return ScriptedPcscApi::answer(ByteBuffer::fromHexString(hex), out, length);
        };
    }
};

TEST_F(ScriptedChannelTest, TheDriverFeaturesOfAReaderAreUsedAsTheyCome)
{
    driverAnswers("060442330006");
    EXPECT_EQ(channelOf("Generic PIN pad 00 00")->getCCIDFeatures(),
              (std::vector<Feature>{{readerapi::ccid::VERIFY_PIN_DIRECT, 0x42330006}}));
    // The driver named a feature, so the card is not asked.
    EXPECT_EQ(ScriptedPcscApi::count("SCardTransmit"), 0);
}

TEST_F(ScriptedChannelTest, APseudoApduReaderWithoutDriverFeaturesAsksTheCard)
{
    driverAnswers("");
    // Each feature takes two bytes, its tag and a zero, and 90 00 ends the list. With no control
    // code in the answer, the tag takes its place: 06 gives 6 and 12 gives 0x12.
    cardAnswers("0600070012009000");
    EXPECT_EQ(channelOf("Gemalto ING Shield Pro 00 00")->getCCIDFeatures(),
              (std::vector<Feature>{{readerapi::ccid::VERIFY_PIN_DIRECT, 6},
                                    {readerapi::ccid::MODIFY_PIN_DIRECT, 7},
                                    {readerapi::ccid::GET_TLV_PROPERTIES, 0x12}}));
}

TEST_F(ScriptedChannelTest, WhenBothWaysFailTheDriverFailureIsRaised)
{
    LogRecorder log;
    driverFails();
    // The card fails as well. Its error only reaches the log, while the caller gets the driver's
    // error, which came first.
    script().transmit = [](const ByteBuffer&, BYTE*, DWORD*) { return static_cast<LONG>(SCARD_W_REMOVED_CARD); };
    try {
        channelOf("VASCO DIGIPASS 920 00 00")->getCCIDFeatures();
        FAIL() << "no exception";
    } catch (const readerapi::CardReaderException& e) {
        EXPECT_STREQ(e.what(), "Error while sending a control command to the card.");
    }
    EXPECT_TRUE(log.contains(framework::logging::warning, "Failed to send the CCID, trying the Pseudo-APDU approach."));
    EXPECT_TRUE(log.contains(framework::logging::warning, "Pseudo-APDU approach also failed."));
    EXPECT_TRUE(log.contains(framework::logging::warning, "Error while sending a command to the card."));
}

TEST_F(ScriptedChannelTest, OtherReadersNeverTryPseudoApdus)
{
    driverFails();
    EXPECT_THROW(channelOf("Generic Reader 00 00")->getCCIDFeatures(), readerapi::CardReaderException);
    // Works on the second call because that call makes a new channel, with nothing kept from the
    // failure before.
    driverAnswers("");
    EXPECT_TRUE(channelOf("Generic Reader 00 00")->getCCIDFeatures().empty());
    // Covers both calls above: for a reader of this name, neither a failing driver nor an empty
    // answer leads to an APDU.
    EXPECT_EQ(ScriptedPcscApi::count("SCardTransmit"), 0);
}

// A driver without control commands has no features: that is an answer, not an error, and a
// pseudo-APDU reader then asks its card.
TEST_F(ScriptedChannelTest, ADriverWithoutControlCommandsHasNoFeatures)
{
    LogRecorder log;
    driverHasNoControls();
    EXPECT_TRUE(channelOf("Generic Reader 00 00")->getCCIDFeatures().empty());
    // Checked before the second half, where the PIN pad does send an APDU.
    EXPECT_EQ(ScriptedPcscApi::count("SCardTransmit"), 0);

    cardAnswers("06009000");
    EXPECT_EQ(channelOf("VASCO DIGIPASS 920 00 00")->getCCIDFeatures(),
              (std::vector<Feature>{{readerapi::ccid::VERIFY_PIN_DIRECT, 6}}));
    // The warning belongs to a driver that fails. An unsupported feature counts as an empty list,
    // so the card is asked without it.
    EXPECT_FALSE(log.contains(framework::logging::warning, "Failed to send the CCID, trying the Pseudo-APDU approach."));
}

}  // namespace
