// A PIN-pad reader whose features come through pseudo-APDUs, on a vpcd reader of that name.
#include "pcsc/PcscProviderSuite.hpp"
#include "readerapi/core/CardReaderFactory.hpp"
#include "readerapi/core/ccid/VerifyPinData.hpp"
#include "support/LogRecorder.hpp"

namespace {

using namespace std::chrono_literals;
using namespace orv::test;
using framework::memory::ByteBuffer;
using readerapi::ccid::Feature;

// The reader's name decides whether pseudo-APDUs are tried, so the virtual reader has to carry the
// name of such a PIN pad.
constexpr char vascoReader[] = "VASCO DIGIPASS 870";
// The fourth byte is the feature number. Zero asks for the list of features, while PIN entry below
// puts 06 there.
const ByteBuffer featureRequest{0xFF, 0xC2, 0x01, 0x00, 0x00};

class PseudoApduReaderTest : public PcscProviderSuite<vascoReader> {
protected:
    void SetUp() override
    {
        PcscProviderSuite::SetUp();
        // Scripted before the insertion, so the card can answer from the start. The answer lists
        // feature 06 in two bytes, 06 00, and ends with the status word 90 00.
        card.model->answer(featureRequest, ByteBuffer::fromHexString("06009000"));
        rig().insert(card.virtualCard, reader());
    }

    Card card{ByteBuffer::fromHexString("3B9813400AA503010101AD1311")};
};

TEST_F(PseudoApduReaderTest, FeaturesTheDriverLacksComeFromTheCard)
{
    LogRecorder log;
    auto channel = readerapi::CardReaderFactory::createCardReader(reader().name).poll(0ms);
    EXPECT_EQ(channel.getCCIDFeatures(), (std::vector<Feature>{{readerapi::ccid::VERIFY_PIN_DIRECT, 6}}));
    // vpcd's driver has no control commands: no features from it is an answer, not a failure.
    EXPECT_FALSE(log.contains(framework::logging::warning, "Failed to send the CCID, trying the Pseudo-APDU approach."));
    EXPECT_EQ(card.virtualCard.receivedApdus(), std::vector<ByteBuffer>{featureRequest});
}

TEST_F(PseudoApduReaderTest, PinEntryIsSentAsAPseudoApdu)
{
    const auto verify = readerapi::ccid::VerifyPinData(ByteBuffer::fromHexString("002000010820FFFFFFFFFFFFFF")).serialize();
    // 0x20 announces 32 bytes of data: the 13 bytes of the VERIFY command and the 19 bytes of PIN
    // entry settings before it.
    const ByteBuffer pseudoApdu = ByteBuffer{0xFF, 0xC2, 0x01, 0x06, 0x20}.append(verify);
    card.model->answer(pseudoApdu, {0x90, 0x00});

    auto channel = readerapi::CardReaderFactory::createCardReader(reader().name).poll(0ms);
    const auto features = channel.getCCIDFeatures();
    // Stops the test here if the list is empty, because front() below needs an element.
    ASSERT_EQ(features.size(), 1u);
    EXPECT_EQ(channel.sendControl(features.front(), verify), (ByteBuffer{0x90, 0x00}));
    // The last APDU is checked, since the feature request was received before it.
    EXPECT_EQ(card.virtualCard.receivedApdus().back(), pseudoApdu);

    // Data that a length byte cannot tell is refused before anything is sent.
    card.virtualCard.clearReceived();
    ByteBuffer tooLong;
    // 256 is one more than a single length byte can hold.
    tooLong.append(256, 0x00);
    EXPECT_THROW(channel.sendControl(features.front(), tooLong), framework::InvalidArgumentException);
    EXPECT_TRUE(card.virtualCard.receivedApdus().empty());
}

TEST_F(PseudoApduReaderTest, TheReaderObjectAsksForItsFeaturesOnce)
{
    auto readerObject = readerapi::CardReaderFactory::createCardReader(reader().name);
    // This channel closes at the end of the statement, so the next answer can only come from what
    // the reader object remembers.
    readerObject.poll(0ms).getCCIDFeatures();
    EXPECT_EQ(readerObject.poll(0ms).getCCIDFeatures(), (std::vector<Feature>{{readerapi::ccid::VERIFY_PIN_DIRECT, 6}}));
    EXPECT_EQ(readerObject.openCardReaderChannel().getCCIDFeatures().size(), 1u);
    // Three queries, one of them on a reader channel, cost a single request to the card.
    EXPECT_EQ(card.virtualCard.receivedApdus().size(), 1u);

    // A new reader object asks again.
    readerapi::CardReaderFactory::createCardReader(reader().name).poll(0ms).getCCIDFeatures();
    EXPECT_EQ(card.virtualCard.receivedApdus().size(), 2u);
}

}  // namespace
