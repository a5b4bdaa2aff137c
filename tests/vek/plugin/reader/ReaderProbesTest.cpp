// The probes behind the card-readers routes over fake readers: a survey never takes a probe that
// began before it, a stuck reader answers within the bound and then at once, and holds up no
// other reader.
#include "vek/plugin/reader/ReaderProbes.hpp"

#include "core/FakeProvider.hpp"
#include "readerapi/core/CardReaderFactory.hpp"
#include "readerapi/core/detail/CardReaderProviderAdapter.hpp"
#include "support/Elapsed.hpp"
#include "support/WaitUntil.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <map>
#include <mutex>

namespace {

using namespace std::chrono_literals;
using orv::test::FakeReaderState;
using orv::vek::reader::ProbedReader;
using orv::vek::reader::ReaderProbes;
using orv::vek::reader::ReaderSnapshot;
using Clock = std::chrono::steady_clock;
using Outcome = ProbedReader::Outcome;

// Given to the probes as their limit for one reader. The time checks below are computed from it,
// while the 50 ms ones rely on being well under it.
constexpr auto bound = 300ms;

// One table for the whole process: the provider's readers and the tests share these states through
// the pointers. What a test changes therefore outlasts it, and SetUp() has to put the cards back.
std::map<std::string, std::shared_ptr<FakeReaderState>>& readers()
{
    static std::map<std::string, std::shared_ptr<FakeReaderState>> table{
        {"Fast", std::make_shared<FakeReaderState>()}, {"Held", std::make_shared<FakeReaderState>()}};
    return table;
}

class FakeProvider {
public:
    std::string name() { return "probe-fakes"; }
    // The order matters: the tests take index 0 of a survey as "Fast" and index 1 as "Held".
    std::vector<std::string> listReaders() { return {"Fast", "Held"}; }
    readerapi::CardReader createCardReader(const std::string& name)
    {
        return orv::test::makeFakeReader(name, readers().at(name));
    }
};

// Holds the next connect to the "Held" reader until released, as a card that does not answer.
struct Hold {
    std::mutex mutex;
    std::condition_variable changed;
    // The test sets "held" to block the connect; the connecting thread sets "waiting" to show that
    // it has arrived. Both are guarded by the mutex and share one condition variable, so each wait
    // checks its own flag.
    bool held = false;
    bool waiting = false;

    void arm()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            held = true;
        }
        // Installed after "held" is set, so a connect that runs into the hook at once does block.
        // Waiting gives up the mutex, which lets awaitConnect() and release() take it meanwhile.
        readers().at("Held")->beforeConnect = [this] {
            std::unique_lock<std::mutex> lock(mutex);
            waiting = true;
            changed.notify_all();
            changed.wait(lock, [this] { return !held; });
            waiting = false;
        };
    }
    void awaitConnect()
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Gives up after 5 seconds, so a probe that never connects fails the test instead of
        // hanging it.
        ASSERT_TRUE(changed.wait_for(lock, 5s, [this] { return waiting; }));
    }
    void release()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            held = false;
        }
        changed.notify_all();
    }
};

class ReaderProbesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The factory outlives the suite, so a repeated run in the same process must not add the
        // provider again.
        if (!readerapi::CardReaderFactory::hasProvider("probe-fakes")) {
            readerapi::CardReaderFactory::addProvider(readerapi::CardReaderProvider(
                std::make_unique<readerapi::detail::CardReaderProviderAdapter<FakeProvider>>()));
        }
    }

    void SetUp() override
    {
        for (auto& [name, state] : readers()) {
            const std::lock_guard<std::mutex> lock(state->mutex);
            state->cardPresent = true;
        }
    }

    // Runs even when an assertion ended the test early. Without it a probe could stay blocked in
    // the hook while the fixture is being destroyed.
    void TearDown() override { hold.release(); }

    // A survey of the snapshot's readers, answered into a future.
    std::future<std::vector<ProbedReader>> survey(const ReaderSnapshot& readers)
    {
        // Shared with the callback, so the promise outlives this function, which returns before
        // the answer may have come. The callback must run just once: a second set_value() would
        // throw.
        auto answer = std::make_shared<std::promise<std::vector<ProbedReader>>>();
        auto future = answer->get_future();
        probes.survey(readers, [answer](std::vector<ProbedReader> records) { answer->set_value(std::move(records)); });
        return future;
    }

    static void setCard(const std::string& name, bool present)
    {
        const auto& state = readers().at(name);
        const std::lock_guard<std::mutex> lock(state->mutex);
        // Compared before the new state is stored, and counted only for a real change: setting a
        // present card to present adds 0, removing it adds 1.
        state->cardEvents += state->cardPresent != present ? 1 : 0;
        state->cardPresent = present;
    }

    // Declared before the probes and so destroyed after them, because the hook uses this object
    // from a probe's thread.
    Hold hold;
    ReaderProbes probes{{}, bound};
};

TEST_F(ReaderProbesTest, ASurveyDuringAProbeTakesTheNextOne)
{
    hold.arm();
    auto first = survey(probes.snapshot());
    hold.awaitConnect();
    // The card leaves while the first probe is under way: the surveys after it must see that.
    setCard("Held", false);
    auto second = survey(probes.snapshot());
    auto third = survey(probes.snapshot());
    // Still unanswered after 50 ms, because it waits for a probe newer than the held one. The wait
    // is far below the 300 ms bound, so the first survey can still end as read rather than stuck.
    EXPECT_EQ(second.wait_for(50ms), std::future_status::timeout);
    hold.release();

    const auto before = first.get();
    ASSERT_EQ(before.size(), 2u);
    EXPECT_EQ(before[1].outcome, Outcome::read);
    EXPECT_TRUE(before[1].info.card.has_value());
    for (auto* later : {&second, &third}) {
        const auto records = later->get();
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[1].info.name, "Held");
        EXPECT_EQ(records[1].outcome, Outcome::read);
        EXPECT_FALSE(records[1].info.card.has_value());
        EXPECT_TRUE(records[0].info.card.has_value());
    }
}

TEST_F(ReaderProbesTest, AnUnchangedReaderAnswersItsLastRecordWithoutConnecting)
{
    const auto& state = readers().at("Fast");
    ASSERT_TRUE(survey(probes.snapshot()).get()[0].info.card.has_value());
    // Five more surveys must leave these counters as they are. Removing the card then raises its
    // event count, and the next survey has to notice.
    const int connects = state->mostOpenConnections;
    const int features = state->featureQueries;
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(survey(probes.snapshot()).get()[0].info.card.has_value());
    }
    EXPECT_EQ(state->featureQueries, features);
    EXPECT_EQ(state->mostOpenConnections, connects);
    setCard("Fast", false);
    EXPECT_FALSE(survey(probes.snapshot()).get()[0].info.card.has_value());
}

TEST_F(ReaderProbesTest, AStuckReaderAnswersWithinTheBoundThenAtOnce)
{
    // A record first, so that the stuck reader keeps its name and PIN pad.
    survey(probes.snapshot()).get();
    // Out and in again leaves the card present but adds two events, so the reader counts as
    // changed and its last record cannot be used. The hold is armed before the survey that has to
    // connect.
    setCard("Held", false);
    hold.arm();
    setCard("Held", true);

    auto start = Clock::now();
    const auto records = survey(probes.snapshot()).get();
    const auto firstAnswer = orv::test::since(start);
    // With a bound of 300 ms the answer must come between 290 and 500 ms: the survey did wait for
    // the held reader, but not much longer than allowed.
    EXPECT_GE(firstAnswer, bound - 10ms);
    EXPECT_LT(firstAnswer, bound + 200ms);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].outcome, Outcome::read);
    EXPECT_TRUE(records[0].info.card.has_value());
    EXPECT_EQ(records[1].outcome, Outcome::stuck);
    EXPECT_EQ(records[1].info.name, "Held");
    EXPECT_FALSE(records[1].info.card.has_value());

    // Past the bound nothing waits for the stuck reader, and the other reader is probed as ever.
    setCard("Fast", false);
    // The held connect is still blocked here. An answer within 50 ms shows that the bound is not
    // waited out a second time, and "Fast" must still show its card gone.
    start = Clock::now();
    const auto next = survey(probes.snapshot()).get();
    EXPECT_LT(orv::test::since(start), 50ms);
    EXPECT_EQ(next[1].outcome, Outcome::stuck);
    EXPECT_FALSE(next[0].info.card.has_value());

    hold.release();
    // The blocked probe finishes on another thread some time after the release, so new surveys are
    // made until one reads the reader again.
    EXPECT_TRUE(orv::test::waitUntil(
        [&] { return survey(probes.snapshot()).get()[1].outcome == Outcome::read; }, 5s));
}

TEST_F(ReaderProbesTest, NoReadersAnswerAtOnce)
{
    // The callback has to run even with nothing to probe; otherwise get() would block forever.
    EXPECT_TRUE(survey(ReaderSnapshot{}).get().empty());
}

}  // namespace
