// The rig's faulty virtual cards as pcscd shows them to a raw PC/SC client: a faulty card in
// reader 0, a normal one in reader 1.
#include "support/CallAside.hpp"
#include "support/Elapsed.hpp"
#include "support/PcscRigSuite.hpp"
#include "support/RawPcscConnection.hpp"
#include "support/WaitUntil.hpp"

#include <winscard.h>

#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

namespace {

using namespace std::chrono_literals;
using namespace orv::test;
using framework::memory::ByteBuffer;
using Clock = std::chrono::steady_clock;

constexpr char virtualPcd[] = "Virtual PCD";
const ByteBuffer cardAtr = ByteBuffer::fromHexString("3B8080010101");
const ByteBuffer selectCommand = ByteBuffer::fromHexString("00A4040C07A0000001770101");
const ByteBuffer okay{0x90, 0x00};

// pcscd answers from its own state or a normal card well within this.
constexpr auto promptly = 2s;
// A call still running after this is taken as held up (a normal card answers in milliseconds).
constexpr auto heldUp = 1500ms;


struct PcscContext {
    PcscContext()
    {
        if (SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &handle) != SCARD_S_SUCCESS) {
            throw std::runtime_error("SCardEstablishContext failed");
        }
    }
    ~PcscContext() { SCardReleaseContext(handle); }
    PcscContext(const PcscContext&) = delete;
    PcscContext& operator=(const PcscContext&) = delete;

    SCARDCONTEXT handle = 0;
};

// What SCardGetStatusChange reports at once for a reader that the caller knows nothing of.
struct ReaderState {
    DWORD flags = 0;
    DWORD atrLength = 0;
};

ReaderState readerState(const std::string& name)
{
    PcscContext context;
    SCARD_READERSTATE state{};
    state.szReader = name.c_str();
    state.dwCurrentState = SCARD_STATE_UNAWARE;
    const LONG result = SCardGetStatusChange(context.handle, 0, &state, 1);
    if (result != SCARD_S_SUCCESS) {
        throw std::runtime_error(std::string("SCardGetStatusChange: ") + pcsc_stringify_error(result));
    }
    return {state.dwEventState, state.cbAtr};
}

LONG connectResult(const std::string& name)
{
    PcscContext context;
    SCARDHANDLE card = 0;
    DWORD protocol = 0;
    const LONG result = SCardConnect(context.handle, name.c_str(), SCARD_SHARE_SHARED,
                                     SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &card, &protocol);
    if (result == SCARD_S_SUCCESS) {
        SCardDisconnect(card, SCARD_LEAVE_CARD);
    }
    return result;
}

class FaultyCardTest : public PcscRigSuite<virtualPcd> {
protected:
    void SetUp() override
    {
        PcscRigSuite::SetUp();
        normal.model->answer(selectCommand, okay);
    }

    // The normal card in reader 1 answers a new connection at once.
    void expectTheOtherReaderServes()
    {
        auto exchange = callAside([name = reader(1).name] { return RawPcscConnection(name).transmit(selectCommand); });
        ASSERT_TRUE(answersWithin(exchange, promptly)) << "reader 1 is held up by the card in reader 0";
        EXPECT_EQ(exchange.get(), okay);
    }

    Card normal{cardAtr};
};

// vpcd asks the card for its ATR before it powers it; a card that never gives one stays out
// of PC/SC's sight, and vpcd waits for that ATR with no deadline (no further polls) until the
// card leaves. Reader 1 goes on meanwhile.
TEST_F(FaultyCardTest, AMuteCardLeavesItsReaderEmptyWhileTheOtherReaderServes)
{
    Card mute(cardAtr, CardConduct::mute());
    mute.virtualCard.insert(reader(0).port);
    ASSERT_TRUE(waitUntil([&] { return mute.virtualCard.atrRequests() > 0; }, 5s)) << "vpcd never asked";

    rig().insert(normal.virtualCard, reader(1));
    expectTheOtherReaderServes();

    // A normal card shows up within about 0.5 s.
    EXPECT_FALSE(rig().waitForCard(reader(0).name, true, heldUp));
    const auto state = readerState(reader(0).name);
    EXPECT_TRUE(state.flags & SCARD_STATE_EMPTY);
    EXPECT_FALSE(state.flags & (SCARD_STATE_PRESENT | SCARD_STATE_MUTE));
    EXPECT_EQ(state.atrLength, 0u);
    auto connect = callAside([name = reader(0).name] { return connectResult(name); });
    ASSERT_TRUE(answersWithin(connect, promptly));
    EXPECT_EQ(connect.get(), SCARD_E_NO_SMARTCARD);
    EXPECT_EQ(mute.virtualCard.atrRequests(), 1u);
    EXPECT_TRUE(mute.virtualCard.isInserted());

    // Once the mute card is gone the reader takes a normal card again.
    mute.virtualCard.remove();
    Card next(cardAtr);
    rig().insert(next.virtualCard, reader(0));
}

// A transmit to a card that never answers does not return while the card stays; pcscd still
// reports the reader and serves the other one. When the card leaves, the transmit succeeds
// with no bytes at all.
TEST_F(FaultyCardTest, ASilentCardHoldsItsTransmitUntilItLeaves)
{
    Card silent(cardAtr, CardConduct::silent());
    rig().insert(silent.virtualCard, reader(0));
    rig().insert(normal.virtualCard, reader(1));

    auto connection = std::make_shared<RawPcscConnection>(reader(0).name);
    const auto start = Clock::now();
    auto transmit = callAside([connection] { return connection->transmit(selectCommand); });
    EXPECT_TRUE(silent.virtualCard.waitForApdus(1, promptly));
    const bool held = !answersWithin(transmit, heldUp);

    expectTheOtherReaderServes();
    const auto state = readerState(reader(0).name);
    EXPECT_TRUE(state.flags & SCARD_STATE_PRESENT);
    EXPECT_TRUE(state.flags & SCARD_STATE_INUSE);
    EXPECT_EQ(state.atrLength, cardAtr.size());

    silent.virtualCard.remove();
    EXPECT_TRUE(held) << "the transmit returned after " << since(start).count() << " ms";
    ASSERT_TRUE(answersWithin(transmit, promptly)) << "the transmit stays after the card left";
    EXPECT_TRUE(transmit.get().empty());
    EXPECT_TRUE(rig().waitForCard(reader(0).name, false));
}

// Each answer comes after the card's delay, and the other reader is served meanwhile. A slow
// card removed during its delay leaves at once.
TEST_F(FaultyCardTest, ASlowCardAnswersEachCommandAfterItsDelay)
{
    constexpr auto delay = 1500ms;
    Card slow(cardAtr, CardConduct::slow(delay));
    slow.model->answer(selectCommand, okay);
    rig().insert(slow.virtualCard, reader(0));
    rig().insert(normal.virtualCard, reader(1));

    auto connection = std::make_shared<RawPcscConnection>(reader(0).name);
    for (int round = 0; round < 2; ++round) {
        const auto start = Clock::now();
        auto transmit = callAside([connection] { return connection->transmit(selectCommand); });
        if (round == 0) {
            expectTheOtherReaderServes();
        }
        ASSERT_TRUE(answersWithin(transmit, delay + promptly));
        EXPECT_EQ(transmit.get(), okay);
        EXPECT_GE(since(start), delay);
    }

    auto transmit = callAside([connection] { return connection->transmit(selectCommand); });
    ASSERT_TRUE(slow.virtualCard.waitForApdus(3, promptly));
    const auto removal = Clock::now();
    slow.virtualCard.remove();
    EXPECT_LT(since(removal), delay / 2);
    ASSERT_TRUE(answersWithin(transmit, promptly));
    EXPECT_TRUE(transmit.get().empty());
}

}  // namespace
