/*
 * Registers agents with an AgentsManager and checks which ones it stores, which certificates it
 * pins to their ports and when both go away. The manager connects to an agent's port, so the tests
 * open real listeners: HTTPS ones in this process through AgentListeners, or bare sockets in a
 * forked child through ForeignListener. An agent registers by sending a challenge, and the answer
 * gives it the next challenge and the interval. Pins are read through a free function and not
 * through the manager, so tests can look at them after it has ended. Settings must be written
 * before the manager is made.
 */
#include "vek/plugin/agent/AgentClient.hpp"
#include "vek/plugin/agent/AgentsManager.hpp"
#include "vek/plugin/agent/LoopbackListeners.hpp"

#include "vek/VekException.hpp"
#include "vek/config/VekConfig.hpp"
#include "vek/core/VekRegistry.hpp"
#include "vek/rest/PinnedCertificate.hpp"
#include "vek/rest/TlsIdentity.hpp"
#include "vek/rest/VekRestListener.hpp"
#include "vek/rest/VekRestUtils.hpp"

#include <cpprest/http_msg.h>
#include "vek/security/HashedIdentity.hpp"

#include "support/FreePort.hpp"
#include "support/HttpsRig.hpp"
#include "support/LogRecorder.hpp"
#include "support/TempDataFolder.hpp"
#include "support/TempFolder.hpp"
#include "support/WaitUntil.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/algorithm/string/case_conv.hpp>

#include <fstream>
#include <map>
#include <memory>
#include <mutex>

namespace {

namespace agent = orv::vek::agent;
namespace rest = orv::vek::rest;
using agent::agent_type_t;
using agent::AgentInfo;
using agent::AgentsManager;
using orv::vek::config::VekConfig;

// The HTTPS listeners of the test's agents, each with a certificate of its own.
class AgentListeners {
public:
    // The source is global to the process and is asked for an identity by port. It can be called
    // from a listener's thread, so the map is read under the lock. A port without an entry gets no
    // identity.
    AgentListeners()
    {
        rest::set_tls_identity_source([this](const std::string&, int port) -> std::optional<rest::TlsIdentity> {
            const std::lock_guard<std::mutex> lock(mutex_);
            const auto found = identities_.find(port);
            if (found == identities_.end()) {
                return std::nullopt;
            }
            return found->second;
        });
    }
    // The installed function holds a pointer to this object, so it has to be taken out before the
    // members are destroyed.
    ~AgentListeners() { rest::set_tls_identity_source({}); }

    // A new listener on a free port (or on `port`), with a certificate of its own; its port.
    int open(std::optional<int> port = std::nullopt)
    {
        // A rig for each listener gives each port a different certificate, so a pin can be told
        // apart from that of another port.
        auto rig = std::make_unique<orv::test::HttpsRig>();
        const auto listen = [&](int candidate) {
            {
                // The identity is stored before the listener is made, because the source finds it
                // by port. The lock ends with this block: the source takes the same mutex, and
                // holding it while the listener opens could deadlock.
                const std::lock_guard<std::mutex> lock(mutex_);
                identities_[candidate] = rest::TlsIdentity{rig->serverCertificate().certificatePem,
                                                           rig->serverCertificate().privateKeyPem};
            }
            const VekConfig config("https://127.0.0.1", candidate, 60, "uid", folder_.path().string(), "");
            listeners_[candidate] = std::make_unique<rest::RestListener>(rest::make_exact_path_listener(
                config, rest::make_uri(config, "x"), {"GET"}, [](web::http::http_request request) {
                    rest::send_response(request, web::http::http_response(web::http::status_codes::OK));
                }));
            return candidate;
        };
        // A given port is used as it is, which lets a test put a new certificate on a port it has
        // just closed. Otherwise the rig supplies the candidate ports.
        const int opened = port ? listen(*port) : rig->open(listen);
        rigs_[opened] = std::move(rig);
        return opened;
    }
    void close(int port)
    {
        // The listener goes first, so nothing is served on the port any more when its identity is
        // removed. The mutex guards identities_ alone, the one map that the source reads too.
        listeners_.erase(port);
        rigs_.erase(port);
        const std::lock_guard<std::mutex> lock(mutex_);
        identities_.erase(port);
    }
    // The fingerprint of what the port presents.
    std::vector<std::uint8_t> fingerprint(int port) const
    {
        // Read from the port over a connection, as a client would see it, and not from
        // identities_; a wrong certificate on the port would therefore show.
        return rest::certificate_fingerprint(rest::fetch_presented_certificate(port, std::chrono::seconds(2)));
    }

private:
    orv::test::TempFolder folder_;
    std::mutex mutex_;
    std::map<int, rest::TlsIdentity> identities_;
    std::map<int, std::unique_ptr<orv::test::HttpsRig>> rigs_;
    // Declared last and so destroyed first: the listeners stop before the rigs and identities they
    // were made with are gone.
    std::map<int, std::unique_ptr<rest::RestListener>> listeners_;
};

class AgentsManagerTest : public ::testing::Test {
protected:
    void SetUp() override { settings(30, 3); }

    // Replaces the whole settings file. The `citrix` section governs agents of both types, so a
    // service agent is answered with its interval as well, and `enabled` being false does not keep
    // agents from registering.
    void settings(unsigned int interval, unsigned int counter)
    {
        std::filesystem::create_directories(data.dataFolder());
        std::ofstream(data.dataFolder() / "orv_config.json")
            << R"({"citrix":{"enabled":false,"register_interval":)" << interval << R"(,"inactive_counter":)"
            << counter << "}}";
    }

    orv::vek::VekRegistry registry() const
    {
        return orv::vek::VekRegistry(VekConfig("https://localhost", 10443, 60, "uid", data.dataFolder().string(), ""));
    }

    // The default pause of 30 seconds keeps the cleanup from interfering with short tests; those
    // about cleanup pass 50 milliseconds.
    AgentsManager manager(std::chrono::milliseconds pause = std::chrono::seconds(30)) const
    {
        AgentsManager::Options options;
        options.cleanupPause = pause;
        return AgentsManager(registry(), options);
    }

    // The user defaults to the one running the test, since the manager compares the claimed user
    // with the owner of the listening socket.
    static AgentInfo record(agent_type_t type, int port, const std::string& challenge,
                            std::string user = orv::vek::security::hashed_user_name())
    {
        return AgentInfo(type, static_cast<std::uint32_t>(port), "host", std::move(user), challenge);
    }

    // Empty when nothing is pinned for the port.
    static std::optional<std::vector<std::uint8_t>> pin(int port)
    {
        return agent::pinned_agent_certificate(static_cast<std::uint32_t>(port));
    }

    orv::test::TempDataFolder data;
    AgentListeners listeners;
};

// A refusal is an empty challenge with interval 0.
const agent::RegistrationAnswer refused{"", 0};

TEST_F(AgentsManagerTest, FirstContactPinsThePortAndStoresNothing)
{
    const AgentsManager agents = manager();
    const int port = listeners.open();
    // An empty challenge marks a first contact. The certificate is pinned at once, but the agent
    // is not listed until it comes back with the challenge from this answer.
    const auto answer = agents.registerAgent(record(agent_type_t::service, port, ""));
    EXPECT_EQ(answer.first.size(), 36u);
    EXPECT_EQ(answer.second, AgentsManager::first_contact_interval);
    EXPECT_TRUE(agents.getAgents(agent_type_t::service).empty());
    EXPECT_EQ(pin(port), listeners.fingerprint(port));
}

TEST_F(AgentsManagerTest, HandshakeThenKeepAlives)
{
    const AgentsManager agents = manager();
    const int port = listeners.open();
    const auto first = agents.registerAgent(record(agent_type_t::service, port, ""));
    // Returning the challenge completes the handshake and stores the agent. The answer brings a
    // new challenge, to be used next time, but still the short first-contact interval; the
    // configured 30 first appears with the keep-alive.
    const auto second = agents.registerAgent(record(agent_type_t::service, port, first.first));
    EXPECT_NE(second.first, first.first);
    EXPECT_EQ(second.second, AgentsManager::first_contact_interval);
    const auto stored = agents.getAgents(agent_type_t::service);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_TRUE(agents.getAgents(agent_type_t::citrix).empty());

    const auto keepAlive = agents.registerAgent(record(agent_type_t::service, port, second.first));
    EXPECT_EQ(keepAlive.second, 30u);
    EXPECT_NE(keepAlive.first, second.first);
    // `stored` is a copy from before the keep-alive, so its time can be compared with the current
    // one.
    EXPECT_GT(agents.getAgents(agent_type_t::service).front().lastUpdate(), stored.front().lastUpdate());
}

TEST_F(AgentsManagerTest, ClientsOfAnAgentPortTrustOnlyItsPin)
{
    const AgentsManager agents = manager();
    const int port = listeners.open();
    // A challenge that is not empty, from an agent the manager does not know yet, stores it in one
    // step. Tests that are not about the handshake use this to save a call.
    agents.registerAgent(record(agent_type_t::citrix, port, "first"));
    const auto ask = [port] {
        web::http::http_request request(web::http::methods::GET);
        request.set_request_uri(web::uri("/v2/x"));
        // A new client is made for each call, so the second call cannot reuse a connection that
        // was accepted under the earlier certificate.
        return agent::make_agent_client(static_cast<std::uint32_t>(port), std::chrono::seconds(5))
            .request(request)
            .get()
            .status_code();
    };
    EXPECT_EQ(ask(), 200);
    // Another process takes the port of the agent that went: its certificate is not the pin.
    listeners.close(port);
    // The pin still belongs to the closed listener, and open() makes a new certificate for the
    // same port, so the TLS connection has to fail.
    listeners.open(port);
    EXPECT_THROW(ask(), web::http::http_exception);
    // No pin, no client.
    EXPECT_THROW(agent::make_agent_client(static_cast<std::uint32_t>(orv::test::freeLoopbackPort()),
                                          std::chrono::seconds(5)),
                 orv::vek::VekUnknownAgentException);
}

TEST_F(AgentsManagerTest, WrongChallengeRemovesThatAgentAndItsPinOnly)
{
    const AgentsManager agents = manager();
    const int mine = listeners.open();
    const int other = listeners.open();
    const auto stored = agents.registerAgent(record(agent_type_t::service, mine, "first"));
    agents.registerAgent(record(agent_type_t::citrix, other, "first"));

    // One added character makes the challenge wrong. The agent loses its entry and its pin and has
    // to start again, while the agent on the other port keeps both.
    EXPECT_EQ(agents.registerAgent(record(agent_type_t::service, mine, stored.first + "x")), refused);
    EXPECT_TRUE(agents.getAgents(agent_type_t::service).empty());
    EXPECT_EQ(agents.getAgents(agent_type_t::citrix).size(), 1u);
    EXPECT_FALSE(pin(mine));
    EXPECT_TRUE(pin(other));
}

TEST_F(AgentsManagerTest, SameUserOnANewPortMovesTheEntryAndItsPin)
{
    const AgentsManager agents = manager();
    const int before = listeners.open();
    const int after = listeners.open();
    agents.registerAgent(record(agent_type_t::citrix, before, "first"));
    // The user's hash is compared without regard to case, so the upper-case form still finds the
    // existing entry.
    const std::string shouted = boost::algorithm::to_upper_copy(orv::vek::security::hashed_user_name());
    // On a new port the challenge is not compared, so `anything` will do. The answer has the
    // interval of a known agent, 30, and the old port's pin goes with the move.
    const auto moved = agents.registerAgent(record(agent_type_t::citrix, after, "anything", shouted));
    EXPECT_EQ(moved.second, 30u);
    const auto stored = agents.getAgents(agent_type_t::citrix);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored.front().port(), static_cast<std::uint32_t>(after));
    EXPECT_FALSE(pin(before));
    EXPECT_EQ(pin(after), listeners.fingerprint(after));

    // The other agent type is another agent.
    const int service = listeners.open();
    agents.registerAgent(record(agent_type_t::service, service, "first"));
    EXPECT_EQ(agents.getAgents(agent_type_t::service).size(), 1u);
    EXPECT_EQ(agents.getAgents(agent_type_t::citrix).size(), 1u);
}

TEST_F(AgentsManagerTest, SilentAgentsAndUnfinishedFirstContactsGoWithTheirPins)
{
    // One second and a counter of 1 let an agent expire soon, and passes 50 milliseconds apart
    // notice it well within the 5 seconds allowed below.
    settings(1, 1);
    const AgentsManager agents = manager(std::chrono::milliseconds(50));
    const int stored = listeners.open();
    const int contact = listeners.open();
    agents.registerAgent(record(agent_type_t::service, stored, "first"));
    // This agent never gets past its first contact and so is never listed; its pin is the only
    // trace by which its removal can be seen.
    agents.registerAgent(record(agent_type_t::citrix, contact, ""));
    ASSERT_TRUE(pin(stored));
    ASSERT_TRUE(pin(contact));
    EXPECT_TRUE(orv::test::waitUntil(
        [&] { return agents.getAgents(agent_type_t::service).empty() && !pin(stored) && !pin(contact); },
        std::chrono::seconds(5)));
}

TEST_F(AgentsManagerTest, ZeroLimitRemovesAtTheNextPass)
{
    // An interval of 0 makes the limit zero although the counter is 3, so an agent has expired as
    // soon as a pass looks at it. The test does not check that it was stored first, because a pass
    // may already have removed it.
    settings(0, 3);
    const AgentsManager agents = manager(std::chrono::milliseconds(50));
    const int port = listeners.open();
    agents.registerAgent(record(agent_type_t::service, port, "first"));
    EXPECT_TRUE(orv::test::waitUntil([&] { return agents.getAgents(agent_type_t::service).empty(); },
                                     std::chrono::seconds(5)));
}

TEST_F(AgentsManagerTest, TheManagersEndTakesEveryPin)
{
    const int stored = listeners.open();
    const int contact = listeners.open();
    {
        // The inner block ends the manager while both listeners stay open, so it is the manager's
        // end that removes the pins, including that of the unfinished first contact.
        const AgentsManager agents = manager();
        agents.registerAgent(record(agent_type_t::service, stored, "first"));
        agents.registerAgent(record(agent_type_t::citrix, contact, ""));
        ASSERT_TRUE(pin(stored));
    }
    EXPECT_FALSE(pin(stored));
    EXPECT_FALSE(pin(contact));
}

TEST_F(AgentsManagerTest, StopEndsTheCleanupPauseAtOnce)
{
    const auto start = std::chrono::steady_clock::now();
    { const AgentsManager agents = manager(std::chrono::hours(1)); }
    // The manager has to interrupt its hour-long pause when it is destroyed. The limit of 5
    // seconds leaves room for a slow machine and is still far below the pause.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// A socket listening on the address, owned by `uid` (a child process of that user); the child
// ends with the object.
class ForeignListener {
public:
    // The port is chosen before the fork, so parent and child both know it. The constructor
    // returns once the child has reported over the pipe that it is listening.
    ForeignListener(const char* address, uid_t uid) : port_(orv::test::freeLoopbackPort())
    {
        int ready[2];
        if (::pipe(ready) != 0) {
            throw std::runtime_error("pipe");
        }
        pid_ = ::fork();
        // The child stays in this branch: it sleeps until it is killed, and _exit would end it
        // without running the test program's own cleanup.
        if (pid_ == 0) {
            ::close(ready[0]);
            // The socket belongs to the user who makes it.
            const bool becameUser = uid == ::getuid() || ::setresuid(uid, uid, uid) == 0;
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            int on = 1;
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            sockaddr_in where{};
            where.sin_family = AF_INET;
            where.sin_port = htons(static_cast<std::uint16_t>(port_));
            ::inet_pton(AF_INET, address, &where.sin_addr);
            // The user is changed first and the socket made after it, and this chain stops at the
            // first step that failed. The outcome is sent as a single byte.
            const bool ok = becameUser && ::bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0 && ::listen(fd, 4) == 0;
            const char status = ok ? 'y' : 'n';
            (void)!::write(ready[1], &status, 1);
            ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        // Starts as a failure. If the child dies before it writes, the read meets the end of the
        // pipe, because the parent has closed its own writing end, and the value stays `n`.
        char status = 'n';
        (void)!::read(ready[0], &status, 1);
        ::close(ready[0]);
        if (status != 'y') {
            throw std::runtime_error("the listener of the other user did not open");
        }
    }
    // Waiting after the kill reaps the child, so neither a zombie nor its socket is left for later
    // tests.
    ~ForeignListener()
    {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    int port() const { return port_; }

private:
    int port_;
    pid_t pid_ = -1;
};

TEST_F(AgentsManagerTest, PortsThatAreNotTheUsersOwnLoopbackListenerAreRefused)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to listen as another user";
    }
    const std::string root = orv::vek::security::hashed_user_name_of(0);
    // This listener has the right owner and the wrong address; the next one has the right address
    // and the wrong owner. Each can therefore be refused for one reason only.
    const ForeignListener everyAddress("0.0.0.0", 0);
    const ForeignListener nobody("127.0.0.1", 65534);
    const struct {
        const char* what;
        int port;
        std::string claimed;
        const char* logged;
    } cases[] = {
        {"nothing listening", orv::test::freeLoopbackPort(), root, "nothing listens on"},
        {"listening on 0.0.0.0", everyAddress.port(), root, "nothing listens on"},
        {"another uid claimed with root's hash", nobody.port(), root, "belongs to uid 65534"},
    };
    const AgentsManager agents = manager();
    for (const auto& c : cases) {
        // A recorder for each case keeps a message logged by an earlier case from satisfying this
        // one.
        const orv::test::LogRecorder log;
        EXPECT_EQ(agents.registerAgent(record(agent_type_t::citrix, c.port, "first", c.claimed)), refused) << c.what;
        EXPECT_TRUE(log.contains(framework::logging::warning, c.logged)) << c.what;
        EXPECT_FALSE(pin(c.port)) << c.what;
    }
    EXPECT_TRUE(agents.getAgents(agent_type_t::citrix).empty());
    // The table of sockets sees the other user's listener and its owner.
    EXPECT_EQ(agent::loopback_listener_owner(static_cast<unsigned int>(nobody.port())), 65534u);
    EXPECT_FALSE(agent::loopback_listener_owner(static_cast<unsigned int>(everyAddress.port())));
}

TEST_F(AgentsManagerTest, AListenerWithoutTlsIsRefused)
{
    // Owner and address are right here, so the refusal must come from the certificate: the child
    // listens but speaks no TLS, and there is nothing to pin.
    const ForeignListener plain("127.0.0.1", ::geteuid());
    const AgentsManager agents = manager();
    EXPECT_EQ(agents.registerAgent(record(agent_type_t::service, plain.port(), "")), refused);
    EXPECT_FALSE(pin(plain.port()));
}

TEST(LoopbackListeners, ReadsTheKernelsTable)
{
    const std::string table =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 1 1\n"
        "   1: 00000000:1F91 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 2 1\n"
        "   2: 0100007F:1F92 0100007F:D431 01 00000000:00000000 00:00000000 00000000    33        0 3 1\n";
    if (htonl(INADDR_LOOPBACK) != 0x0100007FUL) {
        GTEST_SKIP() << "the sample table is a little-endian machine's";
    }
    // Only the first row meets all three conditions of address, port and state, and it yields uid
    // 1000. The next two rows each miss one of them, and port 1F93 has no row.
    EXPECT_EQ(agent::loopback_listener_owner(table, 0x1F90), 1000u);
    EXPECT_FALSE(agent::loopback_listener_owner(table, 0x1F91));  // 0.0.0.0
    EXPECT_FALSE(agent::loopback_listener_owner(table, 0x1F92));  // connected, not listening
    EXPECT_FALSE(agent::loopback_listener_owner(table, 0x1F93));
}

}  // namespace
