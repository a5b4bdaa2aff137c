/*
 * Runs the PC/SC context and handle templates against scripted answers, to check how they read
 * PC/SC results and turn return codes into retries, exceptions or log lines. A test sets a
 * callback for the call it cares about, drives the context or a handle from connect(), then checks
 * the result and often how many PC/SC calls were made. The script and its call counts are shared
 * static state, which the base fixture resets around each test. A callback stays in force until it
 * is replaced, so the order of assignments within a test matters.
 */
#include "pcsc/ScriptedBinding.hpp"
#include "readerapi/core/CardReaderException.hpp"
#include "readerapi/pcsc/PCSCReaderProviderImpl.hpp"
#include "support/LogRecorder.hpp"

#include <reader.h>

#include <cstring>
#include <optional>

namespace {

using namespace orv::test;
using framework::memory::ByteBuffer;
using readerapi::ccid::Feature;
using namespace std::chrono_literals;

// The context is a member and so outlives the handles a test makes. Its own release therefore
// comes after the test body and is not in the counts checked there.
class ScardHandleTest : public ScriptedPcscTest {
protected:
    // Offers both protocols. The reset test relies on this to see that a reconnect names only the
    // protocol in use.
    ScriptedHandle connect()
    {
        return context.connect("Reader 0", SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1);
    }

    ScriptedContext context;
};

// A null error means that the features are expected. Otherwise error is the exact exception text
// and features is ignored.
struct FeatureCase {
    const char* answer;
    std::vector<Feature> features;
    const char* error;
};

TEST_F(ScardHandleTest, ReadsTheFeatureAnswerOfTheDriver)
{
    // An entry is a tag, the length 04 and a four-byte big-endian control code: 06 04 00313524
    // gives VERIFY_PIN_DIRECT with 0x00313524. The first bad answer has one stray byte after a
    // whole entry. The second has the full 12 bytes but announces a length of 2 for its first
    // code.
    const FeatureCase cases[] = {
        {"", {}, nullptr},
        {"060400313524120400313534",
         {{readerapi::ccid::VERIFY_PIN_DIRECT, 0x00313524}, {readerapi::ccid::GET_TLV_PROPERTIES, 0x00313534}},
         nullptr},
        // Other tags are skipped, the reader's order is kept.
        {"0A04423300010704423300070604423300060D0442330D0D",
         {{readerapi::ccid::MODIFY_PIN_DIRECT, 0x42330007}, {readerapi::ccid::VERIFY_PIN_DIRECT, 0x42330006}},
         nullptr},
        {"06040031352412", {}, "Invalid data length."},
        {"060200313524120400313534", {}, "Invalid length value."},
    };
    auto handle = connect();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        DWORD asked = 0;
        script().control = [&](DWORD code, const ByteBuffer& input, BYTE* out, DWORD* returned) {
            asked = code;
            EXPECT_TRUE(input.empty());
            return ScriptedPcscApi::answer(ByteBuffer::fromHexString(c.answer), out, returned);
        };
        if (c.error) {
            try {
                handle.getCCIDFeatures();
                ADD_FAILURE() << "no exception";
            } catch (const readerapi::CardReaderException& e) {
                // The handler would also catch derived exceptions, so the exact type is compared:
                // a malformed answer must not look like a missing card or reader.
                EXPECT_EQ(typeid(e), typeid(readerapi::CardReaderException));
                EXPECT_STREQ(e.what(), c.error);
            }
        } else {
            EXPECT_EQ(handle.getCCIDFeatures(), c.features);
        }
        // Checked for the malformed answers too, so each case is known to have reached the driver
        // with the feature request.
        EXPECT_EQ(asked, static_cast<DWORD>(CM_IOCTL_GET_FEATURE_REQUEST));
    }
}

TEST_F(ScardHandleTest, ListsTheReaderNamesOfTheMultiString)
{
    // With no callback set, the listing finds no readers. One call is enough, as there is nothing
    // to fetch with a second.
    EXPECT_TRUE(context.listDevices().empty());
    EXPECT_EQ(ScriptedPcscApi::count("SCardListReaders"), 1);

    // The written \0 ends the second name and the literal's own terminator ends the list, which
    // makes 31 bytes in all. Being static, the array can be used in the lambda without a capture.
    static const char names[] = "Reader A 00 00\0Reader B 00 01\0";
    // Serves both steps of the listing: a call without a buffer only learns the length, and a call
    // with one gets the names too.
    script().listReaders = [](SCARDCONTEXT, char* out, DWORD* length) {
        if (out) {
            std::memcpy(out, names, sizeof names);
        }
        *length = sizeof names;
        return static_cast<LONG>(SCARD_S_SUCCESS);
    };
    EXPECT_EQ(context.listDevices(), (std::vector<std::string>{"Reader A 00 00", "Reader B 00 01"}));
}

TEST_F(ScardHandleTest, AStoppedServiceFailsTheListingButGivesTheProviderNoReaders)
{
    orv::test::LogRecorder log;
    script().listReaders = [](SCARDCONTEXT, char*, DWORD*) { return static_cast<LONG>(SCARD_E_SERVICE_STOPPED); };
    try {
        context.listDevices();
        FAIL() << "no exception";
    } catch (const readerapi::CardReaderNotAvailableException& e) {
        EXPECT_STREQ(e.what(), "Failed to list the available PC/SC devices.");
    }
    // The same failure is softened one level up: the provider returns an empty list and leaves the
    // message in the debug log. The extra parentheses keep the macro from splitting its argument
    // at the template's comma.
    EXPECT_TRUE((readerapi::pcsc::PCSCReaderProviderImpl<ScriptedContext, ScriptedHandle>::listReaders(context).empty()));
    EXPECT_TRUE(log.contains(framework::logging::debug, "Failed to list the available PC/SC devices."));
}

TEST_F(ScardHandleTest, WaitsForStatusChanges)
{
    // An empty list of readers is refused as a bad argument, since there would be nothing to wait
    // for.
    EXPECT_THROW(context.waitStatusChange(std::vector<SCARD_READERSTATE>{}, 0ms), framework::InvalidArgumentException);

    SCARD_READERSTATE state{};
    state.szReader = "Reader 0";
    // No change within the timeout is an ordinary result, false in the first member, and not an
    // exception.
    EXPECT_FALSE(context.waitStatusChange(state, 10ms).first);

    script().getStatusChange = [](SCARD_READERSTATE* states, DWORD) {
        states[0].dwEventState = SCARD_STATE_CHANGED | SCARD_STATE_PRESENT | 0x30000;
        return static_cast<LONG>(SCARD_S_SUCCESS);
    };
    const auto [changed, next] = context.waitStatusChange(state, 10ms);
    EXPECT_TRUE(changed);
    // The event state becomes the current state for the next wait, without the changed bit but
    // with the upper half kept: 0x30022 turns into 0x30020.
    EXPECT_EQ(next.dwCurrentState, static_cast<DWORD>(SCARD_STATE_PRESENT | 0x30000));

    for (const DWORD bad : {SCARD_STATE_UNKNOWN, SCARD_STATE_UNAVAILABLE, SCARD_STATE_EXCLUSIVE}) {
        script().getStatusChange = [bad](SCARD_READERSTATE* states, DWORD) {
            // The bad state comes together with changed and present, so it has to be checked
            // before the change is reported as a card.
            states[0].dwEventState = SCARD_STATE_CHANGED | SCARD_STATE_PRESENT | bad;
            return static_cast<LONG>(SCARD_S_SUCCESS);
        };
        try {
            context.waitStatusChange(state, 10ms);
            ADD_FAILURE() << "no exception for state " << bad;
        } catch (const readerapi::CardReaderNotAvailableException& e) {
            EXPECT_STREQ(e.what(), "The reader is not available.");
        }
    }
}

// The expected course is status, reconnect, status again. The retry happens once per getStatus
// call, so a card that is reset over and over cannot cause an endless loop.
TEST_F(ScardHandleTest, AResetCardIsReconnectedOnceForItsStatus)
{
    auto handle = connect();
    int statusCalls = 0;
    script().status = [&](BYTE* atr, DWORD* length) {
        if (++statusCalls == 1) {
            return static_cast<LONG>(SCARD_W_RESET_CARD);
        }
        return ScriptedPcscApi::answer(ByteBuffer{0x3B, 0x81, 0x80, 0x01, 0x80, 0x80}, atr, length);
    };
    // Stays empty unless a reconnect happens, so a missing one is told apart from one with wrong
    // arguments.
    std::optional<std::tuple<DWORD, DWORD, DWORD>> reconnected;
    script().reconnect = [&](DWORD share, DWORD protocols, DWORD initialization) {
        reconnected = {share, protocols, initialization};
        return static_cast<LONG>(SCARD_S_SUCCESS);
    };
    EXPECT_EQ(handle.getStatus().atr, (ByteBuffer{0x3B, 0x81, 0x80, 0x01, 0x80, 0x80}));
    ASSERT_TRUE(reconnected);
    // The reconnect keeps the share mode but names T=1 alone, the protocol of the connection, not
    // the T0 and T1 mask given to connect().
    EXPECT_EQ(*reconnected, std::make_tuple(DWORD{SCARD_SHARE_SHARED}, DWORD{SCARD_PROTOCOL_T1}, DWORD{SCARD_RESET_CARD}));
    EXPECT_EQ(statusCalls, 2);

    // A card that keeps reporting a reset is not reconnected again.
    script().status = [](BYTE*, DWORD*) { return static_cast<LONG>(SCARD_W_RESET_CARD); };
    EXPECT_THROW(handle.getStatus(), readerapi::CardNotPresentException);
    // One reconnect from the first getStatus and one from the failed call, which gave up after its
    // single retry.
    EXPECT_EQ(ScriptedPcscApi::count("SCardReconnect"), 2);
}

TEST_F(ScardHandleTest, EndingATransactionReconnectsAResetCardAndIgnoresOtherFailures)
{
    orv::test::LogRecorder log;
    auto handle = connect();
    // A failure other than a reset is swallowed and causes no reconnect, so ending a transaction
    // that no longer exists does no harm to the caller.
    script().endTransaction = [] { return static_cast<LONG>(SCARD_E_NOT_TRANSACTED); };
    EXPECT_NO_THROW(handle.endTransaction(SCARD_LEAVE_CARD));
    EXPECT_EQ(ScriptedPcscApi::count("SCardReconnect"), 0);

    script().endTransaction = [] { return static_cast<LONG>(SCARD_W_RESET_CARD); };
    handle.endTransaction(SCARD_LEAVE_CARD);
    EXPECT_EQ(ScriptedPcscApi::count("SCardReconnect"), 1);
    EXPECT_TRUE(log.contains(framework::logging::debug, pcsc_stringify_error(SCARD_W_RESET_CARD)));

    // The transaction end still reports a reset from the callback above, so this call reconnects
    // again. Unlike the failure to end a transaction, a failed reconnect is passed on to the
    // caller.
    script().reconnect = [](DWORD, DWORD, DWORD) { return static_cast<LONG>(SCARD_E_NO_SMARTCARD); };
    try {
        handle.endTransaction(SCARD_LEAVE_CARD);
        FAIL() << "a failed reconnect passed";
    } catch (const readerapi::CardNotPresentException& e) {
        EXPECT_STREQ(e.what(), "Error while trying to reconnect.");
    }
}

// A connection has a context of its own, and ends by releasing it, never by SCardDisconnect.
TEST_F(ScardHandleTest, AConnectionEndsByReleasingItsOwnContext)
{
    {
        // Taken as a baseline, so that only the context made by connect() is counted.
        const int established = ScriptedPcscApi::count("SCardEstablishContext");
        auto handle = connect();
        EXPECT_EQ(ScriptedPcscApi::count("SCardEstablishContext"), established + 1);
        // The move hands over the context. Both handle objects are destroyed at the end of the
        // block, yet only the one that owns it may release it.
        auto moved = std::move(handle);
        EXPECT_EQ(ScriptedPcscApi::count("SCardReleaseContext"), 0);
    }
    EXPECT_EQ(ScriptedPcscApi::count("SCardReleaseContext"), 1);
    EXPECT_EQ(ScriptedPcscApi::count("SCardReconnect"), 0);

    // A reset at the end is a reconnect with that disposition before the release.
    std::optional<DWORD> initialization;
    script().reconnect = [&](DWORD, DWORD, DWORD how) {
        initialization = how;
        return static_cast<LONG>(SCARD_S_SUCCESS);
    };
    // The temporary handle is also destroyed in this statement. The count of 2 below shows that
    // its destructor does not release again what disconnect() has released.
    connect().disconnect(SCARD_RESET_CARD);
    EXPECT_EQ(initialization, DWORD{SCARD_RESET_CARD});
    EXPECT_EQ(ScriptedPcscApi::count("SCardReleaseContext"), 2);
    EXPECT_EQ(script().calls.back(), "SCardReleaseContext");
}

TEST_F(ScardHandleTest, AFailedDisconnectIsLoggedAndForgotten)
{
    orv::test::LogRecorder log;
    // The release runs in a destructor here, so its failure can only be logged and not thrown.
    script().releaseContext = [] { return static_cast<LONG>(SCARD_E_INVALID_HANDLE); };
    {
        auto handle = connect();
        auto moved = std::move(handle);
    }
    EXPECT_EQ(ScriptedPcscApi::count("SCardReleaseContext"), 1);
    // The code is logged as a signed number: -2146435069 is 0x80100003, SCARD_E_INVALID_HANDLE.
    EXPECT_TRUE(log.contains(framework::logging::debug, "Smart card disconnect failed with error code: -2146435069"));
}

}  // namespace
