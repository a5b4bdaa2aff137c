/*
 * Tests the process-wide registry of reader providers: registration, listing, and the choice of
 * provider when a reader is created. Three fake providers are registered once and answer from a
 * shared table, while globals record which of them created a reader and how often they were asked
 * to list. The third can be made to block inside its listing, which shows whether a slow provider
 * holds up other callers. Since registry and globals outlive a single test, the tests rely only on
 * state they set up themselves or on the fixed registration.
 */
#include "readerapi/core/CardReaderFactory.hpp"

#include "core/FakeProvider.hpp"
#include "readerapi/core/CardReaderException.hpp"
#include "readerapi/core/detail/CardReaderProviderAdapter.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>

namespace {

using readerapi::CardReaderFactory;
using readerapi::CardReaderProvider;

// What each fake provider lists, and which provider created the last reader object.
std::map<std::string, std::vector<std::string>>& listings()
{
    // "gamma" has no entry, so its lookup yields an empty list and the four names come from the
    // other two providers.
    static std::map<std::string, std::vector<std::string>> table{{"alpha", {"A1", "Shared"}}, {"beta", {"B1", "Shared"}}};
    return table;
}

std::string lastCreator;
// Atomic because listings also run on threads started by std::async.
std::atomic<int> listingCalls{0};

// While armed, a listing of the "gamma" provider waits until it is released, as a call into a
// stuck pcscd does.
struct StuckListing {
    // Guards both flags. The condition variable serves both directions: the provider signals that
    // it has arrived, and the test signals the release.
    std::mutex mutex;
    std::condition_variable changed;
    bool armed = false;
    bool waiting = false;
};
StuckListing stuck;

// The name is a template argument, so each provider is a type of its own and the arrays passed in
// need static storage.
template <const char* Name>
class ListingProvider {
public:
    std::string name() { return Name; }
    std::vector<std::string> listReaders()
    {
        ++listingCalls;
        if (std::string(Name) == "gamma") {
            std::unique_lock<std::mutex> lock(stuck.mutex);
            // Copies the armed flag, so a listing that will not block never reports itself as
            // waiting.
            stuck.waiting = stuck.armed;
            stuck.changed.notify_all();
            // Returns at once when not armed. Otherwise the mutex is released during the wait,
            // which lets the test read the waiting flag.
            stuck.changed.wait(lock, [] { return !stuck.armed; });
            stuck.waiting = false;
        }
        return listings()[Name];
    }
    readerapi::CardReader createCardReader(const std::string& readerName)
    {
        lastCreator = Name;
        // Each reader gets a new state, so two readers of the same name share nothing through the
        // fake.
        return orv::test::makeFakeReader(readerName, std::make_shared<orv::test::FakeReaderState>());
    }
};

constexpr char alpha[] = "alpha";
constexpr char beta[] = "beta";
constexpr char gamma_[] = "gamma";

template <const char* Name>
CardReaderProvider makeProvider()
{
    return CardReaderProvider(std::make_unique<readerapi::detail::CardReaderProviderAdapter<ListingProvider<Name>>>());
}

class CardReaderFactoryTest : public ::testing::Test {
protected:
    // The check for an existing provider matters when the suite is repeated in one process: a
    // second registration would throw.
    static void SetUpTestSuite()
    {
        // The registry lives for the process: register once, in this order.
        if (!CardReaderFactory::hasProvider(alpha)) {
            CardReaderFactory::addProvider(makeProvider<alpha>());
            CardReaderFactory::addProvider(makeProvider<beta>());
            CardReaderFactory::addProvider(makeProvider<gamma_>());
        }
    }
};

TEST_F(CardReaderFactoryTest, ListsTheReadersOfEveryProviderInRegistrationOrder)
{
    // "Shared" appears twice because names listed by two providers are not merged.
    EXPECT_EQ(CardReaderFactory::listCardReaders(), (std::vector<std::string>{"A1", "Shared", "B1", "Shared"}));
}

TEST_F(CardReaderFactoryTest, RefusesASecondProviderOfTheSameName)
{
    try {
        CardReaderFactory::addProvider(makeProvider<alpha>());
        FAIL() << "a duplicate provider was registered";
    } catch (const readerapi::CardReaderProviderAlreadyRegisteredException& e) {
        EXPECT_STREQ(e.what(), "The card reader provider is already registered.");
        ASSERT_FALSE(e.tags().empty());
        EXPECT_EQ(e.tags().front(), std::make_pair(std::string("readerapi::card_reader_provider_name_tag"),
                                                   std::string("alpha")));
    }
    EXPECT_TRUE(CardReaderFactory::hasProvider("alpha"));
    EXPECT_FALSE(CardReaderFactory::hasProvider("ALPHA"));
    // Still four names: the refused provider was not added, or its two readers would make it six.
    EXPECT_EQ(CardReaderFactory::listCardReaders().size(), 4u);
}

TEST_F(CardReaderFactoryTest, CreatesTheReaderThroughTheFirstProviderListingTheExactName)
{
    CardReaderFactory::createCardReader("B1");
    EXPECT_EQ(lastCreator, "beta");
    // Both providers list this name, and alpha was registered first.
    CardReaderFactory::createCardReader("Shared");
    EXPECT_EQ(lastCreator, "alpha");

    try {
        CardReaderFactory::createCardReader("a1");
        FAIL() << "a name differing in case found a reader";
    } catch (const readerapi::CardReaderNotAvailableException& e) {
        EXPECT_STREQ(e.what(), "The card reader is not available.");
        EXPECT_EQ(e.tags().front(), std::make_pair(std::string("readerapi::card_reader_name_"), std::string("a1")));
    }
}

TEST_F(CardReaderFactoryTest, CreatesAListedReaderWithoutListingAgain)
{
    CardReaderFactory::listCardReaders();
    // Taken after the listing, so that any further provider call during the two creations shows up
    // as a difference.
    const int listed = listingCalls;
    CardReaderFactory::createCardReader("B1");
    EXPECT_EQ(lastCreator, "beta");
    CardReaderFactory::createCardReader("Shared");
    EXPECT_EQ(lastCreator, "alpha");
    EXPECT_EQ(listingCalls, listed);
}

// A provider call that does not return holds up no other caller of the registry.
TEST_F(CardReaderFactoryTest, AStuckProviderCallHoldsUpNoOtherCaller)
{
    // Makes "A1" known beforehand. Its creation below then needs no new listing, which would run
    // into the blocked provider.
    CardReaderFactory::listCardReaders();
    {
        std::lock_guard<std::mutex> lock(stuck.mutex);
        stuck.armed = true;
    }
    auto listing = std::async(std::launch::async, [] { return CardReaderFactory::listCardReaders(); });
    {
        std::unique_lock<std::mutex> lock(stuck.mutex);
        // Goes on only once the listing is really blocked; otherwise the other calls could finish
        // before it and prove nothing.
        ASSERT_TRUE(stuck.changed.wait_for(lock, std::chrono::seconds(10), [] { return stuck.waiting; }));
    }
    auto others = std::async(std::launch::async, [] {
        CardReaderFactory::createCardReader("A1");
        return CardReaderFactory::hasProvider("beta");
    });
    // An EXPECT and not an ASSERT, because the release below has to run in either case: the
    // futures from std::async wait for their threads when destroyed.
    EXPECT_EQ(others.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    {
        std::lock_guard<std::mutex> lock(stuck.mutex);
        stuck.armed = false;
    }
    stuck.changed.notify_all();
    EXPECT_TRUE(others.get());
    // Once released, the blocked listing completes with the full result.
    EXPECT_EQ(listing.get().size(), 4u);
}

TEST_F(CardReaderFactoryTest, EveryCreationIsANewReaderObject)
{
    auto first = CardReaderFactory::createCardReader("A1");
    auto second = CardReaderFactory::createCardReader("A1");
    // Held in a variable so that it is still open when the second object opens its own.
    auto firstChannel = first.openCardReaderChannel();
    EXPECT_NO_THROW(second.openCardReaderChannel());
}

}  // namespace
