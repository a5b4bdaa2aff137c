/*
 * Keeps the table of registered agents and, along with it, the certificate pins for their loopback
 * ports. A registration passes an ownership check of the port, then a certificate read without the
 * lock if the port is unknown, then the table update under the lock, which answers with the
 * challenge expected next time. A worker thread drops entries that have not registered again
 * within the inactivity limit. One mutex guards both lists, and lookups hand out copies.
 */
#include "vek/plugin/agent/AgentsManager.hpp"

#include "framework/logging/Log.hpp"
#include "vek/core/VekRegistry.hpp"
#include "vek/plugin/agent/LoopbackListeners.hpp"
#include "vek/rest/PinnedCertificate.hpp"
#include "vek/security/HashedIdentity.hpp"
#include "windows/http/HttpConfig.hpp"

#include <boost/algorithm/string/predicate.hpp>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace orv::vek::agent {
namespace {

namespace logging = framework::logging;
using logging::channel_core;

// Pins are written, removed and found by this address together with the port, so all three
// operations have to use the same text.
constexpr char agent_address[] = "127.0.0.1";

const RegistrationAnswer refused{"", 0};

// The claimed port must be a socket on 127.0.0.1 of the user the record names: another user's
// process cannot register its port in someone else's name, nor one that the whole network sees.
bool owned_by_claimed_user(const AgentInfo& incoming)
{
    const std::optional<unsigned int> owner = loopback_listener_owner(incoming.port());
    if (!owner) {
        FRAMEWORK_LOG(channel_core, logging::warning,
                      "Registration refused: nothing listens on " << agent_address << ":" << incoming.port());
        return false;
    }
    const std::string ownerName = security::hashed_user_name_of(*owner);
    // An empty owner name is refused on its own, because it would otherwise equal an empty user
    // name in the record.
    if (ownerName.empty() || !boost::algorithm::iequals(ownerName, incoming.username())) {
        FRAMEWORK_LOG(channel_core, logging::warning,
                      "Registration refused: port " << incoming.port() << " belongs to uid " << *owner
                                                    << ", not to the registering user");
        return false;
    }
    return true;
}

std::chrono::seconds inactivity_limit(const VekSharedModeConfig& shared)
{
    // The limit is a number of registration intervals: an interval of 60 seconds and a counter of
    // 3 give 180 seconds. Widening before the multiplication keeps the product from overflowing 32
    // bits.
    return std::chrono::seconds(static_cast<long long>(shared.register_interval) * shared.inactive_counter);
}

}  // namespace

bool add_http_configuration(const AgentInfo& agent, const std::optional<std::string>& presentedDer)
{
    FRAMEWORK_LOG(channel_core, logging::debug, "Adding HTTP config for agent on port " << agent.port());
    if (!presentedDer) {
        return false;
    }
    try {
        ::windows::http::pinSslCertificate(agent_address, static_cast<std::uint16_t>(agent.port()),
                                           rest::certificate_fingerprint(*presentedDer));
        return true;
    } catch (const std::exception& e) {
        FRAMEWORK_LOG_EXCEPTION(channel_core, logging::warning, e);
        return false;
    }
}

bool remove_http_configuration(const AgentInfo& agent)
{
    FRAMEWORK_LOG(channel_core, logging::debug, "Removing HTTP config for agent on port " << agent.port());
    // Errors become a false result because the destructor and the cleanup pass call this; an
    // exception leaving the destructor would end the process.
    try {
        ::windows::http::unbindSslCertificate(agent_address, static_cast<std::uint16_t>(agent.port()), {});
        return true;
    } catch (const std::exception& e) {
        FRAMEWORK_LOG_EXCEPTION(channel_core, logging::warning, e);
        return false;
    }
}

std::optional<std::vector<std::uint8_t>> pinned_agent_certificate(std::uint32_t port)
{
    return ::windows::http::findPinnedCertificate(agent_address, static_cast<std::uint16_t>(port));
}

struct AgentsManager::impl {
    impl(const VekRegistry& registry, Options options) : registry(registry), options(options) {}

    ~impl()
    {
        // The worker has to be joined before the members it uses are destroyed.
        stop();
        // The agents' pins end with the table that vouched for them.
        const std::lock_guard<std::mutex> lock(mutex);
        // First contacts hold pins too, although getAgents does not show them.
        for (const auto* list : {&agents, &firstContacts}) {
            for (const AgentInfo& agent : *list) {
                remove_http_configuration(agent);
            }
        }
    }

    void start()
    {
        try {
            if (running) {
                // Assigning to a std::thread that is still joinable ends the process, so an
                // earlier worker is stopped and joined first.
                stop();
            }
            // Set before the thread starts, or the loop in work could see false and end at once.
            running = true;
            worker = std::thread([this] { work(); });
        } catch (const std::exception& e) {
            running = false;
            FRAMEWORK_LOG_EXCEPTION(channel_core, logging::warning, e);
        }
    }

    void stop() noexcept
    {
        try {
            {
                // Changing the flag under the mutex keeps the worker from missing the wake-up
                // between testing the flag and going to sleep.
                const std::lock_guard<std::mutex> lock(mutex);
                running = false;
            }
            wake.notify_all();
            // The join happens after the lock is released, since the worker needs the mutex to
            // leave its wait and finish.
            if (worker.joinable()) {
                worker.join();
            }
        } catch (const std::exception& e) {
            FRAMEWORK_LOG_EXCEPTION(channel_core, logging::warning, e);
        }
    }

    void work()
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (running) {
            cleanup(lock);
            // The lock is released only during this wait, so registrations and lookups stand still
            // while a pass runs. The predicate ignores spurious wake-ups and ends the pause early
            // on stop. The first pass runs without a pause before it.
            wake.wait_for(lock, options.cleanupPause, [this] { return !running; });
        }
    }

    // One pass, under the table lock.
    void cleanup(std::unique_lock<std::mutex>&)
    {
        try {
            const auto now = AgentInfo::clock::now();
            const auto limit = inactivity_limit(registry.getSharedModeConfig());
            // An agent goes only once it is past the limit: with 180 seconds, one last seen
            // exactly 180 seconds ago stays.
            const auto gone = [&](const AgentInfo& agent) { return agent.lastUpdate() + limit < now; };
            for (auto* list : {&agents, &firstContacts}) {
                // Expired entries are gathered intact at the end, because their ports are still
                // needed to remove the pins; std::remove_if would leave unspecified values there.
                // The stable form keeps the order in which agents were stored, which getAgents
                // promises.
                const auto end = std::stable_partition(list->begin(), list->end(),
                                                       [&](const AgentInfo& agent) { return !gone(agent); });
                for (auto it = end; it != list->end(); ++it) {
                    FRAMEWORK_LOG(channel_core, logging::debug,
                                  "Agent on port " << it->port() << " is no longer active, deregistering it.");
                    remove_http_configuration(*it);
                }
                list->erase(end, list->end());
            }
        } catch (const std::exception& e) {
            FRAMEWORK_LOG_EXCEPTION(channel_core, logging::warning, e);
        }
    }

    static std::vector<AgentInfo>::iterator findPort(std::vector<AgentInfo>& list, const AgentInfo& incoming)
    {
        // Type and port together identify an entry, so agents of different types are never matched
        // with each other.
        return std::find_if(list.begin(), list.end(), [&](const AgentInfo& agent) {
            return agent.type() == incoming.type() && agent.port() == incoming.port();
        });
    }

    bool knownPort(const AgentInfo& incoming)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        // First contacts do not count as known, so the certificate is read again at their next
        // registration. The answer can be out of date once the lock is released, which is why
        // registerAgent searches again.
        return findPort(agents, incoming) != agents.end();
    }

    RegistrationAnswer registerAgent(const AgentInfo& incoming, const std::optional<std::string>& presented);

    VekRegistry registry;
    Options options;
    std::mutex mutex;
    std::condition_variable wake;
    bool running = false;
    std::thread worker;
    std::vector<AgentInfo> agents;
    // First contacts (empty challenge): their port is pinned, the agent is not stored yet.
    std::vector<AgentInfo> firstContacts;
};

// The cases are tried in order: a known port is a keep-alive, a known user on another port is a
// move, and the rest is a new agent. The order matters because a keep-alive would also match the
// search by user.
RegistrationAnswer AgentsManager::impl::registerAgent(const AgentInfo& incoming,
                                                     const std::optional<std::string>& presented)
{
    const std::lock_guard<std::mutex> lock(mutex);
    const unsigned int interval = registry.getSharedModeConfig().register_interval;

    const auto known = findPort(agents, incoming);
    if (known != agents.end()) {
        FRAMEWORK_LOG(channel_core, logging::debug, "Received keep-alive from agent with port " << incoming.port());
        // The stored challenge is the one last answered, so the agent has to send back its latest
        // answer to stay in the table.
        if (known->challenge() == incoming.challenge()) {
            known->touch();
            known->renewChallenge();
            return {known->challenge(), interval};
        }
        FRAMEWORK_LOG(channel_core, logging::error,
                      "Invalid registration received from the agent, removing it from the list");
        // The pin is removed first, because erasing the entry invalidates the iterator that
        // supplies the port.
        remove_http_configuration(*known);
        agents.erase(known);
        return refused;
    }

    const auto sameUser = std::find_if(agents.begin(), agents.end(), [&](const AgentInfo& agent) {
        return agent.type() == incoming.type() && boost::algorithm::iequals(agent.username(), incoming.username());
    });
    if (sameUser != agents.end()) {
        FRAMEWORK_LOG(channel_core, logging::debug,
                      "Received register from same username with new port "
                          << incoming.port() << ", replacing old port " << sameUser->port());
        // This has to come before setPort, which overwrites the old port that the pin is filed
        // under.
        remove_http_configuration(*sameUser);
        sameUser->setPort(incoming.port());
        sameUser->touch();
        sameUser->renewChallenge();
        add_http_configuration(*sameUser, presented);
        return {sameUser->challenge(), interval};
    }

    const auto contact = findPort(firstContacts, incoming);
    if (contact != firstContacts.end()) {
        // The entry is added anew below if the pin succeeds, so a port does not collect several
        // first contacts.
        firstContacts.erase(contact);
    }
    // An agent without a pin could not be reached by make_agent_client, so it is not stored.
    if (!add_http_configuration(incoming, presented)) {
        FRAMEWORK_LOG(channel_core, logging::warning,
                      "Failed to set the HTTP config for the new agent on port " << incoming.port()
                                                                                 << ", agent not registered.");
        return refused;
    }
    AgentInfo stored = incoming;
    stored.renewChallenge();
    // An empty challenge marks a first contact, which stays hidden from getAgents; a registration
    // with a challenge makes the agent available for forwarding.
    if (incoming.challenge().empty()) {
        firstContacts.push_back(stored);
    } else {
        FRAMEWORK_LOG(channel_core, logging::debug, "Registered new agent with port " << incoming.port());
        agents.push_back(stored);
    }
    // Both new cases answer the short interval of 5 seconds; the configured interval follows with
    // the first keep-alive.
    return {stored.challenge(), first_contact_interval};
}

AgentsManager::AgentsManager(const VekRegistry& registry) : AgentsManager(registry, Options{}) {}

AgentsManager::AgentsManager(const VekRegistry& registry, Options options)
    : impl_(std::make_shared<impl>(registry, options))
{
    // The worker starts only after impl is complete, since it uses the mutex, the lists and the
    // options straight away.
    impl_->start();
}

RegistrationAnswer AgentsManager::registerAgent(const AgentInfo& incoming) const
{
    // Checked before the handshake, so no connection is made to a port that belongs to someone
    // other than the claimed user.
    if (!owned_by_claimed_user(incoming)) {
        return refused;
    }
    // The first handshake with a port runs before the table lock is taken: it waits on the
    // agent, and one slow agent must not hold up every other registration and lookup.
    std::optional<std::string> presented;
    // A known port keeps the certificate pinned earlier, so a keep-alive costs no TLS handshake
    // and cannot change the pin.
    if (!impl_->knownPort(incoming)) {
        try {
            presented = rest::fetch_presented_certificate(static_cast<int>(incoming.port()),
                                                          impl_->options.handshakeTimeout);
        } catch (const std::exception& e) {
            // The failure is only logged here; `presented` stays empty, and a new agent is then
            // refused because there is nothing to pin.
            FRAMEWORK_LOG(channel_core, logging::warning,
                          "No TLS certificate read from the agent port " << incoming.port() << ": " << e.what());
        }
    }
    return impl_->registerAgent(incoming, presented);
}

std::vector<AgentInfo> AgentsManager::getAgents(agent_type_t type) const
{
    // Copying under the lock lets callers use the result at leisure, without holding up
    // registrations or the cleanup.
    const std::lock_guard<std::mutex> lock(impl_->mutex);
    std::vector<AgentInfo> found;
    std::copy_if(impl_->agents.begin(), impl_->agents.end(), std::back_inserter(found),
                 [type](const AgentInfo& agent) { return agent.type() == type; });
    return found;
}

}  // namespace orv::vek::agent
