/*
 * Keeps a list of open card sessions, at most one per reader, and runs card operations on them one
 * at a time. A call that quotes an id looks its session up, while a call without one opens a
 * temporary session that is removed afterwards; both go through onSession, which takes the
 * session's exchange lock, then a card transaction, then runs the action. The list and the access
 * times are guarded by one mutex, which is not held during card operations. A background thread
 * removes idle sessions. Removal only takes a session off the list: the shared pointers of running
 * requests keep it usable until they finish.
 */
#include "vek/container/readerapi/SessionManager.hpp"

#include "framework/logging/Log.hpp"
#include "readerapi/core/CardReaderException.hpp"
#include "readerapi/core/CardReaderFactory.hpp"
#include "readerapi/core/CardTransaction.hpp"
#include "vek/VekException.hpp"
#include "vek/container/readerapi/CardExchanges.hpp"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <thread>
#include <utility>

namespace orv::vek::container::readerapi {
namespace {

using framework::logging::channel_core;
using framework::logging::debug;
using framework::logging::error;
using framework::logging::warning;
using framework::memory::ByteBuffer;
using Session = SessionManager::Session;

// One tick is 100 ns, the unit of lastAccess, so a timeout in seconds is multiplied by this before
// the two are added.
constexpr std::int64_t ticks_per_second = 10'000'000;
// How long PC/SC may take to report a pulled card (vpcd about 250 ms), and how often to ask.
constexpr std::chrono::milliseconds card_removal_notice{750};
constexpr std::chrono::milliseconds card_presence_poll{25};

// Wall-clock time, so setting the system clock forward or back shifts when idle sessions expire.
std::int64_t now_ticks()
{
    using ticks = std::chrono::duration<std::int64_t, std::ratio<1, ticks_per_second>>;
    return std::chrono::duration_cast<ticks>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// A new generator, seeded afresh, for each session.
std::string new_session_id()
{
    boost::uuids::random_generator generator;
    return boost::uuids::to_string(generator());
}

::readerapi::CardChannel poll_for_card(const std::string& reader)
{
    // A zero wait asks for a card that is there now. The timeout becomes CardNotPresentException
    // so that callers handle an empty reader and a pulled card alike, as isCardPresent does.
    try {
        return ::readerapi::CardReaderFactory::createCardReader(reader).poll(std::chrono::milliseconds(0));
    } catch (const ::readerapi::CardReaderTimeoutException&) {
        FRAMEWORK_THROW(::readerapi::CardNotPresentException("No card found.", std::current_exception()));
    }
}

// Whether the card is still there after a failed exchange, once PC/SC has had the time it
// takes to see a card leave; any failure to tell counts as gone.
bool card_stays(::readerapi::CardChannel& channel)
{
    // A steady clock keeps the 750 ms independent of changes to the system time. Presence is asked
    // before the deadline is tested, so true means the card was still reported at or after the
    // deadline.
    const auto deadline = std::chrono::steady_clock::now() + card_removal_notice;
    try {
        while (channel.isCardPresent()) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return true;
            }
            std::this_thread::sleep_for(card_presence_poll);
        }
    } catch (const std::exception&) {
    }
    return false;
}

void log_closed(const std::string& reader)
{
    FRAMEWORK_LOG(channel_core, debug, "Closed the session on reader " << reader);
}

}  // namespace

// The mutex guards running, sessions and the lastAccess of each session. The constructor body
// starts the thread after all members exist, and the destructor joins it before any of them goes.
struct SessionManager::impl {
    std::mutex mutex;
    std::condition_variable wake;
    bool running = false;
    std::thread cleaner;
    std::vector<Session> sessions;

    impl() { start(); }
    ~impl() { stop(); }

    // The lookup goes by reader first, so a reader without a session and a wrong id raise
    // different exceptions. The returned shared pointer keeps the session alive even if it leaves
    // the list right after. The timeout is not tested here: an idle session stays usable until a
    // cleanup pass removes it.
    Session getSession(const std::string& reader, const std::string& id, const SessionOwner& owner)
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto found = std::find_if(sessions.begin(), sessions.end(),
                                        [&](const Session& session) { return session->reader == reader; });
        if (found == sessions.end()) {
            FRAMEWORK_LOG(channel_core, error, "No active session found on reader " << reader);
            FRAMEWORK_THROW(VekNoActiveSessionException("No active session on this reader"));
        }
        // Another page quoting the id is told no more than of a wrong id.
        if ((*found)->id != id || !((*found)->owner == owner)) {
            FRAMEWORK_LOG(channel_core, error, "Unknown session id " << id << " on reader " << reader);
            FRAMEWORK_THROW(VekUnknownSessionException());
        }
        return *found;
    }

    // The reader's session of the same owner, if another request opened one meanwhile (its
    // access refreshed, the new channel dropped); else the new session, which ends another
    // owner's: the last opener wins.
    Session add(const std::string& reader, ::readerapi::CardChannel channel, std::int64_t timeout,
                const SessionOwner& owner)
    {
        // Declared outside the locked block so that a replaced session's last reference, and with
        // it the card connection, is dropped after the mutex is released.
        std::vector<Session> ended;
        Session added;
        {
            std::lock_guard<std::mutex> lock(mutex);
            const auto found = std::find_if(sessions.begin(), sessions.end(),
                                            [&](const Session& session) { return session->reader == reader; });
            if (found != sessions.end() && (*found)->owner == owner) {
                (*found)->lastAccess = now_ticks();
                // The session found keeps its own id and timeout; the timeout passed in is not
                // applied to it.
                return *found;
            }
            if (found != sessions.end()) {
                ended.push_back(*found);
                sessions.erase(found);
            }
            added = std::make_shared<ReaderApiSession>(new_session_id(), reader, timeout, owner,
                                                       framework::card::protocol::ApduCardChannel(std::move(channel)),
                                                       now_ticks());
            sessions.push_back(added);
        }
        return added;
    }

    // Sessions leave the list under the mutex; their card connections close after it.
    void remove(const std::string& reader)
    {
        std::vector<Session> ended;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // A partition keeps the sessions to end intact behind kept, so they can be copied to
            // ended. std::remove_if would leave unspecified values there.
            const auto kept = std::stable_partition(sessions.begin(), sessions.end(),
                                                    [&](const Session& session) { return session->reader != reader; });
            ended.assign(kept, sessions.end());
            sessions.erase(kept, sessions.end());
        }
    }

    // Only this session: the reader may have another one by now.
    void removeSession(const Session& session)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Compares pointers, not ids or readers. The caller still holds the session, so
            // erasing it here cannot close the card connection under the mutex, and erasing one
            // already gone changes nothing.
            sessions.erase(std::remove(sessions.begin(), sessions.end(), session), sessions.end());
        }
        log_closed(session->reader);
    }

    // Tells whether this very session object is still listed, which a request has to ask again
    // after waiting for the exchange lock.
    bool isCurrent(const Session& session)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return std::find(sessions.begin(), sessions.end(), session) != sessions.end();
    }

    void refresh(const Session& session)
    {
        std::lock_guard<std::mutex> lock(mutex);
        session->lastAccess = now_ticks();
    }

    // One pass of the cleaner thread. Exceptions are logged and swallowed, because one that left
    // the thread function would terminate the process.
    void cleanup()
    {
        try {
            std::vector<Session> ended;
            {
                std::lock_guard<std::mutex> lock(mutex);
                const std::int64_t now = now_ticks();
                const auto kept = std::stable_partition(sessions.begin(), sessions.end(), [&](const Session& s) {
                    // With a timeout of 30 the session is kept up to and including lastAccess +
                    // 300,000,000 ticks. A session in the middle of a card operation can be taken
                    // off the list too; its request finishes on its own pointer.
                    return s->timeout == 0 || s->lastAccess + s->timeout * ticks_per_second >= now;
                });
                ended.assign(kept, sessions.end());
                sessions.erase(kept, sessions.end());
            }
            for (const Session& session : ended) {
                log_closed(session->reader);
            }
        } catch (const std::exception& e) {
            FRAMEWORK_LOG_EXCEPTION(channel_core, warning, e);
        }
    }

    void start()
    {
        try {
            // A thread still joinable must be joined first: assigning over it would call
            // std::terminate.
            stop();
            std::lock_guard<std::mutex> lock(mutex);
            running = true;
            // Created under the mutex, so clean() blocks on its first lock until this function has
            // finished setting up.
            cleaner = std::thread([this] { clean(); });
        } catch (const std::exception& e) {
            FRAMEWORK_LOG_EXCEPTION(channel_core, warning, e);
        }
    }

    // Can be called repeatedly: the manager's destructor calls it, and then ~impl does so again,
    // finding nothing left to join.
    void stop()
    {
        try {
            {
                std::lock_guard<std::mutex> lock(mutex);
                // Changed under the mutex so that the cleaner cannot test the flag, miss the
                // notification and then sleep a whole period.
                running = false;
            }
            wake.notify_all();
            // The join happens without the mutex, which the cleaner needs in order to leave its
            // loop. The id test keeps the thread from joining itself.
            if (cleaner.joinable() && cleaner.get_id() != std::this_thread::get_id()) {
                cleaner.join();
            }
        } catch (const std::exception& e) {
            FRAMEWORK_LOG_EXCEPTION(channel_core, warning, e);
        }
    }

    void clean()
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (running) {
            // cleanup() locks the same non-recursive mutex, so holding it here would deadlock.
            lock.unlock();
            cleanup();
            lock.lock();
            // The predicate ignores spurious wake-ups and ends the wait at once when stop() clears
            // running. The first pass runs before any waiting.
            wake.wait_for(lock, session_cleanup_period, [this] { return !running; });
        }
    }
};

SessionManager::SessionManager() : impl_(std::make_unique<impl>()) {}

SessionManager::~SessionManager()
{
    // The cleaner is stopped first, so no pass runs while the list is emptied. The sessions are
    // swapped out and released after the mutex, like those ended by remove.
    impl_->stop();
    std::vector<Session> ended;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        ended.swap(impl_->sessions);
    }
}

// A timeout of 0 exempts the session from cleanup, so it lasts until it is closed, replaced or its
// card is found gone.
Session SessionManager::open(const std::string& reader, const SessionOwner& owner) const
{
    return open(reader, owner, OpenSessionInput{0});
}

Session SessionManager::open(const std::string& reader, const SessionOwner& owner,
                             const OpenSessionInput& input) const
{
    // The reader's previous session is ended before the card is looked for, so it is gone even
    // when poll_for_card then raises. The poll is evaluated before add is entered and therefore
    // runs outside the mutex.
    close(reader);
    Session session = impl_->add(reader, poll_for_card(reader), input.timeout, owner);
    FRAMEWORK_LOG(channel_core, debug, "Opened new card session on reader " << reader << " with ID " << session->id);
    return session;
}

// Ends whatever session the reader has; a reader without one is no error.
void SessionManager::close(const std::string& reader) const
{
    impl_->remove(reader);
    log_closed(reader);
}

void SessionManager::closeSession(const std::string& reader, const Id& id, const SessionOwner& owner) const
{
    if (id) {
        // Called only for its exceptions: a wrong id or another owner stops here, before anything
        // is closed.
        impl_->getSession(reader, *id, owner);
    }
    close(reader);
}

// The action gets the session's channel inside its lock and one card transaction. On a quoted
// session the card is checked first (gone: the session ends, 101) and the session refreshed; a
// temporary session is closed whatever the outcome.
template <class Action>
auto SessionManager::onSession(const std::string& reader, const Id& id, const SessionOwner& owner,
                               Action action) const
{
    // Opening a temporary session goes through close, so a request without an id also ends the
    // session the reader had before.
    Session session = id ? impl_->getSession(reader, *id, owner) : open(reader, owner);
    // A destructor does the removal so that it happens on a return and on an exception alike. It
    // is declared before the exchange lock and so runs after that lock is released. For a quoted
    // session the pointer is null and nothing is removed.
    struct TemporaryClose {
        impl* manager;
        Session session;
        ~TemporaryClose()
        {
            if (session) {
                manager->removeSession(session);
            }
        }
    } temporary{impl_.get(), id ? nullptr : session};

    std::unique_lock<std::timed_mutex> exchange(session->exchange, std::defer_lock);
    // The wait is bounded so that a long card operation cannot hold up later requests
    // indefinitely. The exchange lock is taken before the manager's mutex and not while holding
    // it; keeping that order avoids a deadlock.
    if (!exchange.try_lock_for(session_wait_bound)) {
        FRAMEWORK_THROW(VekSessionException("The session is busy with other requests."));
    }
    // Once the session has left the list, getSession finds either no session on the reader or one
    // with another id, and raises accordingly.
    if (id && !impl_->isCurrent(session)) {
        // Ended while this request waited: answer as if it had come later.
        impl_->getSession(reader, *id, owner);
    }
    // Ends only a quoted session here; a temporary one is left to TemporaryClose.
    auto cardGone = [&] {
        if (id) {
            impl_->removeSession(session);
        }
    };
    // The transaction lives inside the try block, so it has ended before a handler runs. The
    // exchange lock is still held there, so waiting requests also wait while card_stays polls.
    try {
        ::readerapi::CardTransaction transaction(session->channel.getCardChannel());
        // A temporary session had its card found by the poll moments ago, so only a quoted one
        // needs the check.
        if (id) {
            if (!session->channel.getCardChannel().isCardPresent()) {
                FRAMEWORK_THROW(::readerapi::CardNotPresentException("Card not present"));
            }
            // Set before the action, so the time the action takes already counts as idle time.
            impl_->refresh(session);
        }
        return action(session->channel);
    } catch (const ::readerapi::CardNotPresentException&) {
        cardGone();
        throw;
    } catch (const ::readerapi::CardReaderException&) {
        // A card pulled during an exchange breaks it before PC/SC reports the card gone.
        if (!card_stays(session->channel.getCardChannel())) {
            cardGone();
            FRAMEWORK_THROW(::readerapi::CardNotPresentException("Card not present", std::current_exception()));
        }
        // The card is still there, so the session stays open and the caller sees the original
        // error.
        throw;
    }
}

bool SessionManager::isCardPresent(const std::string& reader, const Id& id, const SessionOwner& owner) const
{
    // No card when opening a temporary session and a card gone from a quoted one both become
    // false. Other failures, such as an unknown id, still reach the caller.
    try {
        return onSession(reader, id, owner, [](framework::card::protocol::ApduCardChannel& channel) {
            return channel.getCardChannel().isCardPresent();
        });
    } catch (const ::readerapi::CardNotPresentException&) {
        return false;
    }
}

ByteBuffer SessionManager::getATR(const std::string& reader, const Id& id, const SessionOwner& owner) const
{
    // The lambda and onSession both return plain auto, so the result is a value of its own and not
    // a reference into the channel after the lock is gone.
    return onSession(reader, id, owner,
                     [](framework::card::protocol::ApduCardChannel& channel) { return channel.getATR(); });
}

std::vector<::readerapi::ccid::Feature> SessionManager::getCCIDFeatures(const std::string& reader, const Id& id,
                                                                        const SessionOwner& owner) const
{
    return onSession(reader, id, owner,
                     [](framework::card::protocol::ApduCardChannel& channel) { return channel.getCCIDFeatures(); });
}

CommandResult SessionManager::transmitCommand(const std::string& reader, const Id& id, const SessionOwner& owner,
                                              const ByteBuffer& command) const
{
    // Prepared before onSession, so a command that prepare_command refuses raises without opening
    // a session, ending an existing one or reaching the card.
    const PreparedCommand prepared = prepare_command(command);
    return onSession(reader, id, owner, [&](framework::card::protocol::ApduCardChannel& channel) {
        return transmit(channel, prepared);
    });
}

namespace {

// Keeps the order of the items. An exception on one of them abandons the batch before its first
// command is sent.
template <class Item, class Prepare>
std::vector<PreparedCommand> prepare_all(const std::vector<Item>& items, Prepare prepare)
{
    std::vector<PreparedCommand> prepared;
    prepared.reserve(items.size());
    for (const Item& item : items) {
        prepared.push_back(prepare(item));
    }
    return prepared;
}

// The loop does not look at status words, so a command the card rejects does not stop the next. An
// exception does stop it and discards the results so far, though the card has already carried out
// the earlier commands.
std::vector<CommandResult> transmit_all(framework::card::protocol::ApduCardChannel& channel,
                                        const std::vector<PreparedCommand>& commands)
{
    std::vector<CommandResult> results;
    results.reserve(commands.size());
    for (const PreparedCommand& command : commands) {
        results.push_back(transmit(channel, command));
    }
    return results;
}

}  // namespace

std::vector<CommandResult> SessionManager::transmitCommands(const std::string& reader, const Id& id,
                                                            const SessionOwner& owner,
                                                            const BulkCommandInput& commands) const
{
    const auto prepared = prepare_all(commands, prepare_command);
    // The whole batch is one action, so it runs under one exchange lock and one transaction, with
    // no other request's commands in between.
    return onSession(reader, id, owner, [&](framework::card::protocol::ApduCardChannel& channel) {
        return transmit_all(channel, prepared);
    });
}

CommandResult SessionManager::transmitApdu(const std::string& reader, const Id& id, const SessionOwner& owner,
                                           const ApduInput& input) const
{
    const PreparedCommand prepared = prepare_apdu(input);
    return onSession(reader, id, owner, [&](framework::card::protocol::ApduCardChannel& channel) {
        return transmit(channel, prepared);
    });
}

std::vector<CommandResult> SessionManager::transmitApdus(const std::string& reader, const Id& id,
                                                         const SessionOwner& owner,
                                                         const BulkApduInput& inputs) const
{
    const auto prepared = prepare_all(inputs, prepare_apdu);
    return onSession(reader, id, owner, [&](framework::card::protocol::ApduCardChannel& channel) {
        return transmit_all(channel, prepared);
    });
}

CommandResult SessionManager::transmitCcid(const std::string& reader, const Id& id, const SessionOwner& owner,
                                           const CcidInput& input) const
{
    return onSession(reader, id, owner, [&](framework::card::protocol::ApduCardChannel& channel) {
        // The result pairs the request's own bytes with the answer, giving the same form as the
        // other transmit methods. There is no preparation step here, so an input refused by
        // send_ccid_command is refused with the session already open.
        return CommandResult{input.apdu, send_ccid_command(channel, input)};
    });
}

}  // namespace orv::vek::container::readerapi
