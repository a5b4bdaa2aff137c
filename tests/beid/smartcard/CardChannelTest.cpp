// The eID card channel and the PIN-pad verification over a channel whose reader the test plays.
#include "beid/BeidPinException.hpp"
#include "beid/smartcard/BelgiumEidSmartCardChannel.hpp"
#include "beid/smartcard/functor/VerifyPinOnReaderFunctor.hpp"
#include "readerapi/core/CardReaderException.hpp"
#include "readerapi/core/detail/ICardChannel.hpp"
#include "support/ExceptionMessage.hpp"
#include "support/LogRecorder.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using beid::smartcard::BelgiumEidSmartCardChannel;
using framework::memory::ByteBuffer;
using readerapi::ccid::Feature;

// What the reader did, seen by the test after the channel is gone.
struct ReaderLog {
    // Lives in a shared_ptr held by both the test and the channel, because the end of the
    // transaction is counted while the channel is being destroyed.
    int begins = 0;
    int ends = 0;
    int controls = 0;
};

// A channel with no reader behind it: the calls that matter are counted and then answered from
// members a test can replace. The hooks must be set before the channel is handed over, since the
// test loses its pointer then.
class PlayedChannel : public readerapi::detail::ICardChannel {
public:
    explicit PlayedChannel(std::shared_ptr<ReaderLog> log) : log_(std::move(log)) {}

    std::function<void()> onBegin = [] {};
    std::function<void()> onEnd = [] {};
    // By default the reader offers PIN verification on its pad, so only the tests about a missing
    // pad replace this.
    std::function<std::vector<Feature>()> features = [] {
        return std::vector<Feature>{{readerapi::ccid::VERIFY_PIN_DIRECT, 0x42330006}};
    };
    // Status 9000, a verified PIN, unless a test sets another answer.
    ByteBuffer controlAnswer{0x90, 0x00};

    void beginTransaction() override
    {
        // Counted before the hook runs, so a begin that throws still counts as attempted. The same
        // holds for the end.
        ++log_->begins;
        onBegin();
    }
    void endTransaction() override
    {
        ++log_->ends;
        onEnd();
    }
    bool isCardPresent() override { return true; }
    readerapi::contactless_type_t getContactlessType() override { return readerapi::none; }
    ByteBuffer getATR() override { return {}; }
    std::vector<Feature> getCCIDFeatures() override { return features(); }
    // Answers commands with an error status, so a PIN outcome can come only from sendControl.
    ByteBuffer sendCommand(const ByteBuffer&) override { return {0x6D, 0x00}; }
    ByteBuffer sendControl(const Feature&, const ByteBuffer&) override
    {
        ++log_->controls;
        return controlAnswer;
    }

private:
    std::shared_ptr<ReaderLog> log_;
};

// The log is declared before the channel because members are initialised in that order and the
// channel takes a copy of the pointer.
struct Played {
    std::shared_ptr<ReaderLog> log = std::make_shared<ReaderLog>();
    std::unique_ptr<PlayedChannel> channel = std::make_unique<PlayedChannel>(log);

    // Leaves the channel pointer null, so hooks are set before this call and it serves once for
    // each object.
    readerapi::CardChannel take() { return readerapi::CardChannel(std::move(channel)); }
};

TEST(BelgiumEidSmartCardChannel, HoldsTheTransactionForItsLife)
{
    Played reader;
    {
        BelgiumEidSmartCardChannel channel(reader.take());
        EXPECT_EQ(reader.log->begins, 1);
        EXPECT_EQ(reader.log->ends, 0);
        // The move must hand the transaction over. Both objects are destroyed at the end of this
        // block, yet only one end may be counted.
        BelgiumEidSmartCardChannel moved(std::move(channel));
    }
    EXPECT_EQ(reader.log->ends, 1);
}

TEST(BelgiumEidSmartCardChannel, AFailedEndIsLoggedAndSwallowed)
{
    Played reader;
    reader.channel->onEnd = [] { throw readerapi::CardNotPresentException("The card was removed."); };
    orv::test::LogRecorder log;
    // The temporary is built and destroyed within this statement, so the throwing end happens in
    // its destructor. An exception leaving a destructor would normally terminate the program,
    // which is why it is logged instead.
    EXPECT_NO_THROW(BelgiumEidSmartCardChannel(reader.take()));
    EXPECT_EQ(reader.log->ends, 1);
    EXPECT_TRUE(log.contains(framework::logging::warning, "The card was removed."));
}

TEST(BelgiumEidSmartCardChannel, AFailedBeginPropagatesAndEndsNothing)
{
    Played reader;
    reader.channel->onBegin = [] { throw readerapi::CardReaderException("sharing violation"); };
    EXPECT_THROW(BelgiumEidSmartCardChannel(reader.take()), readerapi::CardReaderException);
    // When the constructor throws, the object never existed and its destructor does not run, so a
    // transaction that was not obtained is not ended.
    EXPECT_EQ(reader.log->ends, 0);
}

TEST(VerifyPinOnReaderFunctor, ReaderAnswersAndTheirOutcome)
{
    struct Case {
        ByteBuffer answer;
        const char* outcome;
    };
    // A wrong or blocked PIN comes back as a count, so 63C2 gives 2 and 6983 gives 0, while other
    // failures throw. The empty and the one-byte answer are too short to hold a status word and
    // must fail without being read as one.
    const Case cases[] = {
        {{0x90, 0x00}, "verified"},
        {{0x63, 0xC2}, "2 tries left"},
        {{0x69, 0x83}, "0 tries left"},
        {{}, "Verifing the pin code of the Belgium eID card on the card reader failed."},
        {{0x90}, "Verifing the pin code of the Belgium eID card on the card reader failed."},
        {{0x64, 0x01}, "Verifing the pin code of the Belgium eID card on the card reader was cancelled."},
        {{0x64, 0x00}, "Verifing the pin code of the Belgium eID card on the card reader timed out."},
        {{0x6B, 0x80}, "Verifing the pin code of the Belgium eID card on the card reader failed."},
    };
    for (const auto& c : cases) {
        Played reader;
        reader.channel->controlAnswer = c.answer;
        BelgiumEidSmartCardChannel channel(reader.take());
        std::string outcome;
        // Brings the returned result and the thrown message into one string, so that a single
        // table covers both ways out.
        try {
            const auto verification = beid::smartcard::VerifyPinOnReaderFunctor()(channel);
            outcome = verification.verified ? "verified" : std::to_string(verification.triesLeft) + " tries left";
        } catch (const beid::BeidCardException& e) {
            outcome = e.what();
        }
        EXPECT_EQ(outcome, c.outcome) << c.answer.toHexString();
        // One control for each verification, whatever the answer: a silent retry could cost the
        // card holder another try.
        EXPECT_EQ(reader.log->controls, 1);
    }
}

TEST(VerifyPinOnReaderFunctor, NoPinPadMeansNoControl)
{
    // Three ways to have no usable pad: the reader offers only another feature, offers none, or
    // refuses the query. All must end in the same exception, with nothing sent to the pad.
    const std::function<std::vector<Feature>()> readers[] = {
        [] { return std::vector<Feature>{{readerapi::ccid::MODIFY_PIN_DIRECT, 0x42330007}}; },
        [] { return std::vector<Feature>{}; },
        []() -> std::vector<Feature> { throw readerapi::CardReaderException("refused"); },
    };
    for (const auto& features : readers) {
        Played reader;
        reader.channel->features = features;
        BelgiumEidSmartCardChannel channel(reader.take());
        EXPECT_EQ(orv::test::messageOf<beid::BeidVerifyPinNotSupportedException>(
                      [&] { beid::smartcard::VerifyPinOnReaderFunctor()(channel); }),
                  "Verifying the pin code on the reader is not supported.");
        EXPECT_EQ(reader.log->controls, 0);
    }
    Played removed;
    // A removed card is not a missing pad. Its exception has to pass through unchanged, or the
    // caller would report an unsupported reader.
    removed.channel->features = []() -> std::vector<Feature> { throw readerapi::CardNotPresentException("gone"); };
    BelgiumEidSmartCardChannel channel(removed.take());
    EXPECT_THROW(beid::smartcard::VerifyPinOnReaderFunctor()(channel), readerapi::CardNotPresentException);
}

}  // namespace
