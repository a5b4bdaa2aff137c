// Sessions on the readers of a pcscd of the test's own, with scripted virtual cards.
#include "vek/container/readerapi/SessionManager.hpp"

#include "pcsc/PcscProviderSuite.hpp"
#include "readerapi/core/CardReaderException.hpp"
#include "support/LogRecorder.hpp"
#include "support/WaitUntil.hpp"
#include "vek/VekException.hpp"

#include <atomic>
#include <regex>
#include <thread>

namespace {

using namespace std::chrono_literals;
using namespace orv::test;
using framework::memory::ByteBuffer;
using orv::vek::container::readerapi::CommandResult;
using orv::vek::container::readerapi::OpenSessionInput;
using orv::vek::container::readerapi::SessionManager;
using orv::vek::container::readerapi::SessionOwner;

// A named array with static storage is needed here, since a string literal cannot be a template
// argument for the suite.
constexpr char virtualPcd[] = "Virtual PCD";
const ByteBuffer atr = ByteBuffer::fromHexString("3B9813400AA503010101AD1311");
// Header 00A4040C, length byte 07, then seven data bytes. A later test builds the same command
// from separate fields.
const ByteBuffer select = ByteBuffer::fromHexString("00A4040C07A0000001770101");
// Only the first four bytes of the command; comparisons cut the received APDU to this length, so
// its last byte is left open.
const ByteBuffer getResponse{0x00, 0xC0, 0x00, 0x00};
// A session belongs to the pair of origin and token, and both have to match for its id to be
// accepted.
const SessionOwner page{"https://page.example", "token-1"};

// GoogleTest builds a new fixture for each test, so no session or id carries over from one to the
// next. The card sits in slot 0; slot 1 stays empty unless a test fills it.
class SessionManagerTest : public PcscProviderSuite<virtualPcd> {
protected:
    void SetUp() override
    {
        // The base has to be set up first, as the rig and the readers come from it. The answer is
        // scripted before the card goes in, so the card can reply from the moment it is reachable.
        PcscProviderSuite::SetUp();
        card.model->answer(select, {0x90, 0x00});
        rig().insert(card.virtualCard, reader());
    }

    static const std::string& name(std::size_t slot = 0) { return reader(slot).name; }

    // The timeout is in seconds. A session opened with 0 is expected to be still usable after one
    // opened with 1 has run out.
    std::string openSession(const SessionOwner& owner = page, std::int64_t timeout = 0)
    {
        return manager.open(name(), owner, OpenSessionInput{timeout})->id;
    }

    // Serves as the probe for whether an id is usable. VekUnknownSessionException means that the
    // reader has a session but the id or owner does not fit it; VekNoActiveSessionException means
    // that the reader has none.
    ByteBuffer sendSelect(const SessionManager::Id& id, const SessionOwner& owner = page)
    {
        return manager.transmitCommand(name(), id, owner, select).response;
    }

    Card card{atr};
    SessionManager manager;
};

TEST_F(SessionManagerTest, ASessionIsNamedByARandomVersion4Id)
{
    // The third group must start with 4, the version digit, and the fourth with 8, 9, a or b, the
    // variant. The digits are lowercase.
    const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    const std::string first = openSession();
    const std::string second = openSession();
    EXPECT_TRUE(std::regex_match(first, form)) << first;
    EXPECT_TRUE(std::regex_match(second, form)) << second;
    EXPECT_NE(first, second);

    EXPECT_EQ(manager.getATR(name(), second, page), atr);
    EXPECT_EQ(sendSelect(second), (ByteBuffer{0x90, 0x00}));
    // The reopened session's old id names another session now.
    EXPECT_THROW(sendSelect(first), orv::vek::VekUnknownSessionException);
    // Closing with the outdated id must not touch the current session, which the next line shows
    // by using it.
    EXPECT_THROW(manager.closeSession(name(), first, page), orv::vek::VekUnknownSessionException);
    EXPECT_EQ(sendSelect(second), (ByteBuffer{0x90, 0x00}));

    manager.closeSession(name(), second, page);
    EXPECT_THROW(sendSelect(second), orv::vek::VekNoActiveSessionException);
    EXPECT_THROW(manager.closeSession(name(), second, page), orv::vek::VekNoActiveSessionException);
    // Without an id, closing is not an error even when no session is open.
    manager.closeSession(name(), std::nullopt, page);
    // A reader the factory does not know, and an empty reader.
    EXPECT_THROW(manager.open("Virtual PCD 00 07", page), readerapi::CardReaderNotAvailableException);
    // Slot 1 is a known reader without a card, so a different exception is expected than for the
    // unknown name above.
    EXPECT_THROW(manager.open(name(1), page), readerapi::CardNotPresentException);
}

TEST_F(SessionManagerTest, OnlyTheOpenerMayUseItsId)
{
    const std::string id = openSession();
    // The first owner differs in the origin only, the second in the token only, and the third in
    // both.
    for (const SessionOwner& other : {SessionOwner{"https://other.example", page.token},
                                      SessionOwner{page.origin, "token-2"}, SessionOwner{"", ""}}) {
        // Emptied for each owner, so that the last check in the loop covers just these attempts: a
        // refused owner must not cause traffic to the card.
        card.virtualCard.clearReceived();
        EXPECT_THROW(sendSelect(id, other), orv::vek::VekUnknownSessionException) << other.origin;
        EXPECT_THROW(manager.closeSession(name(), id, other), orv::vek::VekUnknownSessionException);
        EXPECT_THROW(manager.getATR(name(), id, other), orv::vek::VekUnknownSessionException);
        EXPECT_TRUE(card.virtualCard.receivedApdus().empty());
    }
    // The refused attempts, closeSession among them, have left the opener's session intact.
    EXPECT_EQ(sendSelect(id), (ByteBuffer{0x90, 0x00}));

    // Another owner's open ends the session (the last opener wins); its own id is its own.
    const SessionOwner other{"https://other.example", ""};
    const std::string taken = manager.open(name(), other)->id;
    EXPECT_THROW(sendSelect(id), orv::vek::VekUnknownSessionException);
    EXPECT_EQ(sendSelect(taken, other), (ByteBuffer{0x90, 0x00}));
}

TEST_F(SessionManagerTest, AnIdleSessionEndsAfterItsTimeoutAndOthersQuotingItDoNotRefreshIt)
{
    Card second{atr};
    second.model->answer(select, {0x90, 0x00});
    rig().insert(second.virtualCard, reader(1));
    const std::string forever = manager.open(name(1), page, OpenSessionInput{0})->id;

    // Taken before the open, so the measured time can't be shorter than the session's real life
    // and the lower bound of 1s is not missed by a hair.
    const auto opened = std::chrono::steady_clock::now();
    const std::string id = openSession(page, 1);
    const SessionOwner other{"https://other.example", ""};
    // Polling as the opener would keep the session alive, so another owner asks. An unknown
    // session means it still exists and the wait goes on; no active session means it has ended. If
    // these requests refreshed it, the wait would run into its 5s limit.
    EXPECT_TRUE(waitUntil(
        [&] {
            try {
                sendSelect(id, other);
            } catch (const orv::vek::VekUnknownSessionException&) {
                return false;
            } catch (const orv::vek::VekNoActiveSessionException&) {
                return true;
            }
            return false;
        },
        5s));
    const auto lived = std::chrono::steady_clock::now() - opened;
    EXPECT_GE(lived, 1s);
    EXPECT_LT(lived, 3s);
    // Timeouts are kept for each session separately: the one on the other reader has been idle
    // just as long and still answers.
    EXPECT_EQ(manager.transmitCommand(name(1), forever, page, select).response, (ByteBuffer{0x90, 0x00}));
    // The second card is a local and is destroyed before the fixture, so it leaves the reader
    // first.
    rig().remove(second.virtualCard, reader(1));
}

TEST_F(SessionManagerTest, UseRefreshesASession)
{
    const std::string id = openSession(page, 1);
    // Two and a half times the timeout, so a session whose second was counted from its opening
    // would have ended long before.
    const auto until = std::chrono::steady_clock::now() + 2500ms;
    // Each use within the second keeps it open well past one second (a use after its end
    // would raise).
    EXPECT_TRUE(waitUntil(
        [&] {
            sendSelect(id);
            return std::chrono::steady_clock::now() >= until;
        },
        10s));
}

TEST_F(SessionManagerTest, AnOperationWithoutIdRunsOnATemporarySessionThatEndsTheReadersSession)
{
    const std::string id = openSession();
    // Created after the open, so that the first "Opened" line is not recorded. What follows is the
    // old session closing, then the temporary one opening and closing.
    LogRecorder log;
    EXPECT_EQ(manager.getATR(name(), std::nullopt, page), atr);
    const auto lines = log.linesStartingWith("Closed the session on reader ");
    const auto opened = log.linesStartingWith("Opened new card session on reader ");
    ASSERT_EQ(opened.size(), 1u);
    // The id is random, so only the start of the line is compared; rfind with position 0 tests for
    // a prefix.
    EXPECT_EQ(opened.front().rfind("Opened new card session on reader " + name() + " with ID ", 0), 0u);
    EXPECT_EQ(lines, (std::vector<std::string>{"Closed the session on reader " + name(),
                                               "Closed the session on reader " + name()}));
    // The two lists above give the counts but not how the lines interleave. Both words have six
    // letters, so the first six characters of an entry tell them apart.
    std::vector<std::string> order;
    for (const auto& entry : log.entries()) {
        if (entry.text.rfind("Closed the session", 0) == 0 || entry.text.rfind("Opened new card", 0) == 0) {
            order.push_back(entry.text.substr(0, 6));
        }
    }
    EXPECT_EQ(order, (std::vector<std::string>{"Closed", "Opened", "Closed"}));
    EXPECT_THROW(sendSelect(id), orv::vek::VekNoActiveSessionException);

    EXPECT_TRUE(manager.isCardPresent(name(), std::nullopt, page));
    // An empty reader is a plain false here, while getATR, which needs the card, throws for it.
    EXPECT_FALSE(manager.isCardPresent(name(1), std::nullopt, page));
    EXPECT_THROW(manager.getATR(name(1), std::nullopt, page), readerapi::CardNotPresentException);
}

TEST_F(SessionManagerTest, ARemovedCardEndsItsSession)
{
    const std::string id = openSession();
    rig().remove(card.virtualCard, reader());
    // The first use after the removal reports the missing card and drops the session, so the
    // second use finds none.
    EXPECT_THROW(sendSelect(id), readerapi::CardNotPresentException);
    EXPECT_THROW(sendSelect(id), orv::vek::VekNoActiveSessionException);

    rig().insert(card.virtualCard, reader());
    const std::string again = openSession();
    rig().remove(card.virtualCard, reader());
    // Here the missing card is the answer and not an error, but the session ends all the same, as
    // the next call shows.
    EXPECT_FALSE(manager.isCardPresent(name(), again, page));
    EXPECT_THROW(manager.isCardPresent(name(), again, page), orv::vek::VekNoActiveSessionException);
}

TEST_F(SessionManagerTest, ACardLeavingInsideAListEndsTheSession)
{
    const ByteBuffer leave = ByteBuffer::fromHexString("00B0000010");
    card.model->leaveOn(leave);
    const std::string id = openSession();
    EXPECT_THROW(manager.transmitCommands(name(), id, page, {select, leave, select}),
                 readerapi::CardNotPresentException);
    // The card received the command it left on but not the third one, so the list stops at the
    // failure.
    EXPECT_EQ(card.virtualCard.receivedApdus(), (std::vector<ByteBuffer>{select, leave}));
    EXPECT_THROW(sendSelect(id), orv::vek::VekNoActiveSessionException);
}

TEST_F(SessionManagerTest, AListIsCheckedWholeBeforeItsFirstItemIsSent)
{
    const std::string id = openSession();
    // Each list starts with a valid command, which would reach the card if items were checked one
    // at a time. The faulty items are a header of three bytes instead of four, and a length byte
    // of 05 followed by just two bytes.
    const std::vector<ByteBuffer> bad[] = {
        {select, ByteBuffer{0x00, 0xA4, 0x04}, select},
        {select, ByteBuffer::fromHexString("00A40400053F00")},
    };
    for (const auto& list : bad) {
        EXPECT_THROW(manager.transmitCommands(name(), id, page, list), framework::InvalidArgumentException);
    }
    ByteBuffer tooLong;
    // 256 bytes are one more than a single length byte can state.
    tooLong.append(256, 0x00);
    EXPECT_THROW(manager.transmitApdus(name(), id, page, {{0x00, 0xA4, 0x04, 0x00, std::nullopt, std::nullopt},
                                                          {0x00, 0xD6, 0x00, 0x00, tooLong, std::nullopt}}),
                 framework::InvalidArgumentException);
    EXPECT_TRUE(card.virtualCard.receivedApdus().empty());
    EXPECT_TRUE(manager.transmitCommands(name(), id, page, {}).empty());

    // The length byte is put in from the size of the data, here 07, which yields exactly the
    // select command. Without data, le follows the header directly: 00B00000 and 10.
    const auto results = manager.transmitApdus(
        name(), id, page, {{0x00, 0xA4, 0x04, 0x0C, ByteBuffer::fromHexString("A0000001770101"), std::nullopt},
                           {0x00, 0xB0, 0x00, 0x00, std::nullopt, 0x10}});
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].tx, select);
    EXPECT_EQ(results[0].response, (ByteBuffer{0x90, 0x00}));
    EXPECT_EQ(results[1].tx, ByteBuffer::fromHexString("00B0000010"));
    // No answer is scripted for this command. The card's error status is handed back as a result
    // and not raised.
    EXPECT_EQ(results[1].response, (ByteBuffer{0x6D, 0x00}));
}

TEST_F(SessionManagerTest, RequestsOnOneSessionNeverInterleaveTheirChains)
{
    constexpr int threads = 8;
    constexpr int rounds = 6;
    std::vector<ByteBuffer> commands;
    std::vector<ByteBuffer> data;
    for (int t = 0; t < threads; ++t) {
        commands.push_back(ByteBuffer{0x80, 0xCA, 0x00, static_cast<std::uint8_t>(t), 0x00});
        ByteBuffer chained;
        // Each thread's data is filled with its own byte, from 0x10 to 0x17, so a piece from
        // another thread's chain would show up in the comparison.
        chained.append(600, static_cast<std::uint8_t>(0x10 + t));
        data.push_back(chained);
        card.model->answerChained(commands.back(), chained);
    }
    const std::string id = openSession();
    std::atomic<int> whole{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // The loop variable is captured by value because it changes while the threads run. The
        // rest is captured by reference and outlives them, as they are joined below.
        workers.emplace_back([&, t] {
            for (int r = 0; r < rounds; ++r) {
                const CommandResult result = manager.transmitCommand(name(), id, page, commands[t]);
                // The expected response is built on a copy, because append would otherwise
                // lengthen the data that later rounds compare with. A match means all 600 bytes in
                // order and a single final status.
                if (result.response == ByteBuffer(data[t]).append(0x90).append(0x00)) {
                    ++whole;
                }
            }
        });
    }
    for (auto& worker : workers) {
        worker.join();
    }
    EXPECT_EQ(whole, threads * rounds);
    // Each command is followed by its own GET RESPONSE rounds only.
    const auto received = card.virtualCard.receivedApdus();
    // Four APDUs for each exchange: the command and three GET RESPONSE rounds, as 600 bytes come
    // in pieces of 256, 256 and 88. That makes 8 * 6 * 4 = 192. It is an ASSERT because the loop
    // below indexes in steps of four.
    ASSERT_EQ(received.size(), static_cast<std::size_t>(threads * rounds * 4));
    for (std::size_t i = 0; i < received.size(); i += 4) {
        EXPECT_EQ(received[i][0], 0x80) << i;
        for (std::size_t k = 1; k < 4; ++k) {
            EXPECT_EQ(received[i + k].substr(0, 4), getResponse) << i + k;
        }
    }
}

TEST_F(SessionManagerTest, AReaderWithoutFeaturesRefusesEveryCcidExchange)
{
    const std::string id = openSession();
    EXPECT_TRUE(manager.getCCIDFeatures(name(), id, page).empty());
    // The refusal comes before anything is sent to the card, and the session stays usable
    // afterwards.
    EXPECT_THROW(manager.transmitCcid(name(), id, page, {readerapi::ccid::VERIFY_PIN_DIRECT, {0x01}}),
                 framework::InvalidArgumentException);
    EXPECT_TRUE(card.virtualCard.receivedApdus().empty());
    EXPECT_EQ(sendSelect(id), (ByteBuffer{0x90, 0x00}));
}

}  // namespace
