// Cards whose answers break EMV's rules or bounds: each operation fails with a card error or a
// data error, reads no record it should not, and the reader serves the next card object.
#include "emv/EmvCardFixture.hpp"
#include "emv/EmvException.hpp"
#include "emv/mapping/EmvCardImpl.hpp"
#include "framework/card/CardException.hpp"
#include "framework/card/protocol/ApduCardChannel.hpp"
#include "framework/core/asn1/Asn1Exception.hpp"
#include "readerapi/core/CardReaderException.hpp"
#include "support/ExceptionMessage.hpp"
#include "support/WaitUntil.hpp"

#include <atomic>
#include <functional>
#include <thread>

namespace {

using namespace orv::test;
using namespace std::chrono_literals;
using framework::memory::ByteBuffer;

// What failed: a card error of the library (answered as a card error), or malformed data or a
// faulty card below it (answered as an internal error).
enum class Failure { cardError, dataError };

// Runs the operation and sorts its exception into one of the two kinds. An exception of another
// type passes through and fails the test. When nothing is thrown the failure is recorded here, so
// the dataError returned afterwards cannot let a row that expects dataError pass.
Failure failureOf(const std::function<void()>& operation)
{
    try {
        operation();
    } catch (const emv::EmvException&) {
        return Failure::cardError;
    } catch (const framework::asn1::Asn1Exception&) {
        return Failure::dataError;
    } catch (const framework::card::CardException&) {
        return Failure::dataError;
    }
    ADD_FAILURE() << "no error";
    return Failure::dataError;
}

TEST_F(EmvCardTest, HostileAnswersFailTheOperationAndTheNextOneIsServed)
{
    // readsRecords is false where the directory's own SFI is refused, so that no READ RECORD may
    // go out. The other rows get past the directory, whose records are read by right, and their
    // reads are not counted here. SFI 40 would not even fit the five bits P2 has for it: 40 * 8 +
    // 4 = 324 is more than a byte.
    const struct {
        const char* name;
        EmvHostility hostility;
        Failure failure;
        bool readsRecords;
    } cases[] = {
        {"directory SFI 0", EmvHostility::directorySfiZero, Failure::cardError, false},
        {"directory SFI 31", EmvHostility::directorySfi31, Failure::cardError, false},
        {"directory SFI 40", EmvHostility::directorySfi40, Failure::cardError, false},
        {"file locator SFI 31", EmvHostility::fileLocatorSfi31, Failure::cardError, true},
        {"file locator of 510 records", EmvHostility::hugeFileLocator, Failure::cardError, true},
        {"file locator from record 0", EmvHostility::fileLocatorRecordZero, Failure::cardError, true},
        {"five length bytes", EmvHostility::fiveByteLength, Failure::dataError, true},
        {"filler after the record", EmvHostility::fillerAfterRecord, Failure::dataError, true},
        {"endless 61xx", EmvHostility::endlessMoreData, Failure::dataError, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& model = insert(standardProfile());
        model.setHostility(c.hostility);
        // The card object lives only inside the lambda, so it is gone before the same card is
        // opened again below.
        EXPECT_EQ(failureOf([&] { open().applicationData(); }), c.failure);
        if (!c.readsRecords) {
            EXPECT_TRUE(received(0xB2).empty());
        }
        // The card stays in the reader and only its behaviour goes back to normal. The next open()
        // then shows that the failed operation left nothing behind that blocks the reader.
        model.setHostility(EmvHostility::none);
        EXPECT_EQ(open().applicationData().pan, "5413330089010434");
        remove();
    }
}

TEST_F(EmvCardTest, FileLocatorBoundsAreCheckedBeforeAnyRecordOfTheApplication)
{
    for (const auto hostility : {EmvHostility::fileLocatorSfi31, EmvHostility::hugeFileLocator}) {
        auto& model = insert(standardProfile());
        model.setHostility(hostility);
        // With the AID given no directory is read, so a single READ RECORD would already be one of
        // the application. applicationData() could not show this, as it reads the directory first.
        EXPECT_THROW(open().iccPublicKeyCertificate(hex("A0000000043060")), emv::EmvInvalidCardDataException);
        EXPECT_TRUE(received(0xB2).empty());
        remove();
    }
}

TEST_F(EmvCardTest, EndlessMoreDataStopsAtTheGetResponseBound)
{
    auto& model = insert(standardProfile());
    model.setHostility(EmvHostility::endlessMoreData);
    EXPECT_THROW(open().applicationData(), framework::card::CardException);
    // The card keeps announcing more data, and each round costs one GET RESPONSE (C0). The count
    // must therefore meet the bound exactly.
    EXPECT_EQ(received(0xC0).size(), framework::card::protocol::max_get_response_rounds);
}

TEST_F(EmvCardTest, CardLeavingDuringAReadFailsAsAbsent)
{
    auto& model = insert(standardProfile());
    model.setHostility(EmvHostility::leavesOnReadRecord);
    EXPECT_THROW(open().applicationData(), readerapi::CardReaderException);
}

TEST_F(EmvCardTest, ASecondCardObjectWaitsUntilTheLastCopyOfTheFirstIsGone)
{
    insert(standardProfile());
    // Both objects are held by pointer so that the test can end their lives one at a time, at
    // chosen points.
    auto first = std::make_unique<emv::mapping::EmvCard>(open());
    auto copy = std::make_unique<emv::mapping::EmvCard>(*first);
    // Written by the second thread while this one polls it, hence atomic.
    std::atomic<bool> served{false};
    std::thread second([&] {
        open().applications();
        served = true;
    });
    first->applications();
    first.reset();
    // The copy still holds the transaction.
    EXPECT_FALSE(waitUntil([&] { return served.load(); }, 500ms));
    // The copy has to work on its own after the object it was made from is destroyed.
    copy->applications();
    copy.reset();
    EXPECT_TRUE(waitUntil([&] { return served.load(); }));
    // The thread refers to served, a local of this test, and destroying a joinable std::thread
    // terminates the program. The checks above are EXPECTs, which do not return early and so
    // cannot skip this join.
    second.join();
}

}  // namespace
