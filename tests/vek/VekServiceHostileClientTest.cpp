// Hostile clients against the running service, one service each: it answers them as a sound server
// must, closes the connections it has to close in time, and afterwards serves GET /v2 with every
// descriptor released and its memory where it was.
#include "support/Elapsed.hpp"
#include "support/HostileClients.hpp"
#include "support/LoopbackSocket.hpp"
#include "support/ServiceProcess.hpp"
#include "support/TlsConnection.hpp"
#include "support/WaitUntil.hpp"
#include "vek/rest/FrontLimits.hpp"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace orv::test {

// Names the table's cases in GoogleTest's output.
void PrintTo(const HostileClient& client, std::ostream* out)
{
    *out << client.name;
}

}  // namespace orv::test

namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;
using orv::test::ConnectionClosed;
using orv::test::HostileClient;
using orv::test::LoopbackSocket;
using orv::test::ServiceProcess;
using orv::test::TlsConnection;
using orv::test::waitUntil;

using orv::vek::rest::handshake_timeout;
using orv::vek::rest::header_timeout;

// How early or late a time-out of the service may strike, measured from this side.
constexpr auto timeout_early = 500ms;
constexpr auto timeout_late = 5s;
// How soon the service is back at its descriptors of before once its clients are gone.
constexpr auto release_limit = 5s;
// 32 MiB, a thirty-second of the 1 GiB body that a client declares below, so a service that
// reserved the declared size in resident memory would far exceed it.
constexpr long resident_growth_limit_kib = 32 * 1024;

using orv::test::since;

// Returns a reference into the caller's vector, which must outlive it. An unknown name throws, so
// a case renamed in the table fails the test that looks it up instead of silently dropping out.
const HostileClient& hostile_client(const std::vector<HostileClient>& clients, const std::string& name)
{
    const auto found = std::find_if(clients.begin(), clients.end(), [&](const auto& c) { return c.name == name; });
    if (found == clients.end()) {
        throw std::runtime_error("no hostile client \"" + name + "\"");
    }
    return *found;
}

// Constructing the fixture does not start the service. Tests first set a descriptor limit or a
// setting where they need one, then call startService(), which also fetches the certificate that
// later connections are checked against.
class ServiceUnderAttack : public ::testing::Test {
protected:
    void startService()
    {
        service_.start();
        certificate_ = service_.certificatePem();
    }

    int port() const { return service_.port(); }

    // The end of the service's log, which under load is long.
    std::string logTail() const
    {
        // A log of 10000 bytes is returned from offset 4000, a log of 6000 or fewer from its
        // start.
        constexpr std::size_t tail_bytes = 6000;
        const std::string log = service_.log();
        return log.substr(log.size() > tail_bytes ? log.size() - tail_bytes : 0);
    }

    // GET /v2 on a connection of its own.
    int infoStatus() const { return TlsConnection(port(), certificate_, 10s).get("/v2").status; }

    // Turns every failure to connect or read into false, so that it can be polled while the
    // service is still recovering. infoStatus() lets the exception through.
    bool servesInfo() const
    {
        try {
            return infoStatus() == 200;
        } catch (const std::exception&) {
            return false;
        }
    }

    // The service's descriptors once they have stopped changing, after a first GET /v2 has made
    // it open what it opens at its first request.
    int settledDescriptors() const
    {
        EXPECT_EQ(infoStatus(), 200);
        int count = service_.openDescriptors();
        waitUntil(
            [&] {
                std::this_thread::sleep_for(200ms);
                const int now = service_.openDescriptors();
                // Stores the new count and compares it with the one before. Readings of 12, 15 and
                // 15 give false, then true, so two equal readings 200 ms apart count as settled.
                // If that never happens within the limit, the latest reading is returned.
                return std::exchange(count, now) == now;
            },
            release_limit);
        return count;
    }

    void expectDescriptorsBackAt(int before) const
    {
        int now = 0;
        // Fewer descriptors than before are accepted as well. The last reading is kept in now so
        // that the failure message can show it.
        EXPECT_TRUE(waitUntil([&] { return (now = service_.openDescriptors()) <= before; }, release_limit))
            << now << " descriptors open, " << before << " before";
    }

    ServiceProcess service_{ORV_VEK_SERVICE_PATH};
    std::string certificate_;
};

// GoogleTest builds a new fixture for each parameter, so every hostile client meets a freshly
// started service.
class EachHostileClient : public ServiceUnderAttack, public ::testing::WithParamInterface<HostileClient> {};

TEST_P(EachHostileClient, IsAnsweredAsByASoundServerThatServesOnWithNoDescriptorLeft)
{
    startService();
    const int before = settledDescriptors();
    try {
        // An exception from the client is recorded without ending the test, so the state of the
        // service is still checked afterwards.
        GetParam().run(port(), certificate_);
    } catch (const std::exception& e) {
        ADD_FAILURE() << GetParam().name << ": " << e.what();
    }
    // Has to come before the request below, which would throw if the process were gone and hide
    // the log that explains why.
    ASSERT_TRUE(service_.running()) << logTail();
    EXPECT_EQ(infoStatus(), 200);
    expectDescriptorsBackAt(before);
}

// GoogleTest accepts only letters, digits and underscores here, so "declared body of 1 GiB"
// becomes declared_body_of_1_GiB. Names in the table must still differ after this replacement, as
// duplicates are rejected.
std::string case_name(const ::testing::TestParamInfo<HostileClient>& info)
{
    std::string name;
    for (const char c : info.param.name) {
        // The cast is needed because isalnum() is undefined for negative char values, which bytes
        // outside ASCII can be.
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(HostileClients, EachHostileClient, ::testing::ValuesIn(orv::test::hostile_clients()),
                         case_name);

TEST_F(ServiceUnderAttack, ADeclaredBodyOf1GiBIsRefusedWithoutTheServiceGrowing)
{
    startService();
    // Kept in a variable because client refers to an element of it.
    const auto clients = orv::test::hostile_clients();
    const auto& client = hostile_client(clients, "declared body of 1 GiB");
    // A first request before the measurement keeps memory that the service takes up when it first
    // answers out of the growth.
    ASSERT_EQ(infoStatus(), 200);
    const long before = service_.residentKib();
    try {
        client.run(port(), certificate_);
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
    }
    const long after = service_.residentKib();
    EXPECT_LT(after - before, resident_growth_limit_kib) << before << " KiB before, " << after << " KiB after";
}

// The test opens more connections than the service may hold descriptors.
void raise_own_descriptor_limit(rlim_t needed)
{
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_cur < needed) {
        limit.rlim_cur = needed;
        // Raising the soft limit up to the hard one needs no privilege, while raising the hard one
        // does. A hard limit that is already high enough is therefore left as it is.
        limit.rlim_max = std::max(limit.rlim_max, needed);
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0) << "cannot raise the descriptor limit to " << needed;
    }
}

// Looks at the socket without waiting. POLLIN alone does not count, since it can also mean unread
// data; a close or a reset by the peer shows in the other flags.
bool closed_by_peer(const LoopbackSocket& socket)
{
    pollfd ready{socket.fd(), POLLIN | POLLRDHUP, 0};
    return ::poll(&ready, 1, 0) == 1 && (ready.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

TEST_F(ServiceUnderAttack, MoreIdleConnectionsThanItsDescriptorsLeaveItServingOnceTheyClose)
{
    constexpr rlim_t service_descriptors = 1024;
    // 76 more than the service may have descriptors. At least those must be turned away, and in
    // addition as many as the service keeps in reserve.
    constexpr int idle_connections = 1100;
    // The test needs 1100 descriptors for its sockets and gets 256 more for everything else it has
    // open, 1356 in all.
    ASSERT_NO_FATAL_FAILURE(raise_own_descriptor_limit(idle_connections + 256));
    // Has to be set before the service starts, as does the baseline count before the idle
    // connections are opened.
    service_.setDescriptorLimit(service_descriptors);
    startService();
    const int before = settledDescriptors();

    std::vector<std::unique_ptr<LoopbackSocket>> idle;
    for (int i = 0; i < idle_connections; ++i) {
        try {
            idle.push_back(std::make_unique<LoopbackSocket>(port(), 5s));
        } catch (const std::exception& e) {
            ADD_FAILURE() << "connection " << i << ": " << e.what();
            break;
        }
    }
    // Beyond its cap the service closes a connection as soon as it has accepted it.
    const int beyondCap =
        idle_connections - static_cast<int>(service_descriptors - orv::vek::rest::reserved_descriptors);
    int closed = 0;
    // Counts all sockets anew on each pass. It also stops when the service has died, so that the
    // check below reports this at once with the log.
    waitUntil(
        [&] {
            closed = static_cast<int>(std::count_if(idle.begin(), idle.end(),
                                                    [](const auto& socket) { return closed_by_peer(*socket); }));
            return !service_.running() || closed >= beyondCap;
        },
        3s);
    ASSERT_TRUE(service_.running()) << logTail();
    EXPECT_GE(closed, beyondCap) << "connections closed by the service at once";
    // Closes every connection from this side, which is the point from which the service has to
    // recover.
    idle.clear();

    // Polled because the service may still refuse connections while it works through the closed
    // ones.
    EXPECT_TRUE(waitUntil([&] { return servesInfo(); }, 10s)) << logTail();
    expectDescriptorsBackAt(before);
}

TEST_F(ServiceUnderAttack, ARequestHeaderTrickledAByteASecondIsClosedAtTheHeaderTimeout)
{
    startService();
    TlsConnection connection(port(), certificate_, 30s);
    // These are 143 bytes without the blank line that ends a header, so the request never becomes
    // complete however long the sending goes on.
    const std::string header = "GET /v2 HTTP/1.1\r\nHost: localhost\r\nX-Slow: " + std::string(100, 'a');
    const auto begin = clock_type::now();
    bool closed = false;
    for (std::size_t sent = 0; !closed && sent < header.size() && since(begin) < 2 * header_timeout; ++sent) {
        try {
            // One byte goes out per pass, and the wait for a close sets the pace of about a
            // second. A timer restarted by each byte would never run out, so only a limit on the
            // whole header can close this connection.
            connection.send(header.substr(sent, 1));
            closed = connection.waitForClose(1s).has_value();
        } catch (const ConnectionClosed&) {
            // The close can also surface while sending, which counts just as well.
            closed = true;
        }
    }
    const auto took = since(begin);
    ASSERT_TRUE(closed) << "still open after " << took.count() << " ms";
    EXPECT_GE(took, header_timeout - timeout_early);
    EXPECT_LE(took, header_timeout + timeout_late);
    EXPECT_EQ(infoStatus(), 200);
}

TEST_F(ServiceUnderAttack, AConnectionThatNeverStartsItsHandshakeIsClosedAtTheHandshakeTimeout)
{
    startService();
    // A bare TCP connection that sends nothing, so the service never sees the start of a TLS
    // handshake.
    LoopbackSocket silent(port(), 30s);
    const auto begin = clock_type::now();
    ASSERT_TRUE(silent.waitForClose(2 * handshake_timeout));
    const auto took = since(begin);
    EXPECT_GE(took, handshake_timeout - timeout_early);
    EXPECT_LE(took, handshake_timeout + timeout_late);
    EXPECT_EQ(infoStatus(), 200);
}

TEST_F(ServiceUnderAttack, AnIdleKeepAliveConnectionIsClosedAtTheConfiguredTimeout)
{
    // With the tolerances above, the close must come between 1.5 s and 7 s after the answer. The
    // wait goes on to 12 s, so a late close is measured rather than reported as missing.
    constexpr auto idle_timeout = 2s;
    service_.setSetting("timeout", std::to_string(idle_timeout.count()));
    startService();
    TlsConnection connection(port(), certificate_, 30s);
    ASSERT_EQ(connection.get("/v2").status, 200);
    const auto begin = clock_type::now();
    const auto rest = connection.waitForClose(idle_timeout + 2 * timeout_late);
    const auto took = since(begin);
    ASSERT_TRUE(rest.has_value()) << "still open after " << took.count() << " ms";
    // The connection has to end without further bytes, so an unasked-for error answer before the
    // close would fail here.
    EXPECT_EQ(*rest, "");
    EXPECT_GE(took, idle_timeout - timeout_early);
    EXPECT_LE(took, idle_timeout + timeout_late);
}

// Client threads that repeat GETs on keep-alive connections of their own until finished, and sort
// every outcome: a whole answer of an expected status, a clean refusal (no connection, or one
// closed before the first byte of an answer), or a fault (any other status, an answer cut short,
// no answer in time).
class RequestLoad {
public:
    struct Path {
        std::string path;
        std::vector<int> statuses;
    };

    // All clients share one TLS context with resumption off, so each new connection goes through a
    // full handshake. The threads start in the body, when every member they use has been
    // initialised.
    RequestLoad(int port, const std::string& certificate, std::vector<Path> paths, int clients)
        : port_(port), context_(std::make_shared<const orv::test::TlsClientContext>(
                           certificate, orv::test::TlsClientContext::Resumption::off)),
          paths_(std::move(paths))
    {
        for (int c = 0; c < clients; ++c) {
            threads_.emplace_back([this, c] { run(c); });
        }
    }
    // Joins the threads even when a test leaves early, because destroying a joinable std::thread
    // ends the whole process.
    ~RequestLoad() { finish(); }

    int answered() const { return answered_; }
    int refused() const { return refused_; }

    // Ends the clients; the faults they met.
    std::vector<std::string> finish()
    {
        // Each client notices the flag only after its current request, so joining can take as long
        // as that request does. A second call finds nothing left to join and returns the same
        // faults, which need no lock once the threads have ended.
        finished_ = true;
        for (auto& thread : threads_) {
            if (thread.joinable()) {
                thread.join();
            }
        }
        return faults_;
    }

private:
    void run(int client)
    {
        std::unique_ptr<TlsConnection> connection;
        // Starting at the client's own index spreads the load: with two paths, even clients begin
        // with the first and odd ones with the second, and each then alternates.
        for (std::size_t request = static_cast<std::size_t>(client); !finished_; ++request) {
            const Path& path = paths_[request % paths_.size()];
            try {
                if (!connection) {
                    connection = std::make_unique<TlsConnection>(port_, context_, 15s);
                }
            } catch (const std::exception&) {
                ++refused_;
                // Keeps clients from spinning while the service accepts no connections, as when it
                // is paused or stopping.
                std::this_thread::sleep_for(20ms);
                continue;
            }
            try {
                const auto reply = connection->get(path.path);
                // An answer with an unexpected status is recorded as a fault and still counted as
                // answered. The connection stays in use, because the answer itself was complete.
                if (std::find(path.statuses.begin(), path.statuses.end(), reply.status) == path.statuses.end()) {
                    fault("GET " + path.path + " answered " + std::to_string(reply.status) + ": " + reply.body);
                }
                ++answered_;
            } catch (const ConnectionClosed&) {
                ++refused_;
                // Dropping the connection makes the next pass open a new one.
                connection.reset();
            } catch (const std::exception& e) {
                fault("GET " + path.path + ": " + e.what());
                connection.reset();
            }
        }
    }

    void fault(const std::string& what)
    {
        // All client threads append to the same list.
        const std::lock_guard<std::mutex> lock(mutex_);
        faults_.push_back(what);
    }

    int port_;
    std::shared_ptr<const orv::test::TlsClientContext> context_;
    std::vector<Path> paths_;
    std::atomic<bool> finished_{false};
    std::atomic<int> answered_{0};
    std::atomic<int> refused_{0};
    std::mutex mutex_;
    std::vector<std::string> faults_;
    std::vector<std::thread> threads_;
};

class ServiceControlledUnderLoad : public ServiceUnderAttack {
protected:
    static constexpr int clients = 200;
    static constexpr int rounds = 3;

    // Starts the service, puts the clients on it and waits until they are answered.
    std::unique_ptr<RequestLoad> startUnderLoad()
    {
        startService();
        // The readers' answer (no PC/SC service here) comes from a handler, GET /v2 from the I/O
        // threads. 503 is a whole answer too: a full worker pool, or a stop under way.
        const int readersStatus = TlsConnection(port(), certificate_, 10s).get("/v2/card-readers").status;
        // If the path were unknown, the load would never reach a handler and would exercise the
        // I/O threads alone.
        EXPECT_NE(readersStatus, 404);
        auto load = std::make_unique<RequestLoad>(
            port(), certificate_,
            std::vector<RequestLoad::Path>{{"/v2", {200, 503}}, {"/v2/card-readers", {readersStatus, 503}}},
            clients);
        // The count runs over all clients together, so it shows that load is flowing, not that
        // each client has had an answer.
        EXPECT_TRUE(waitUntil([&] { return load->answered() >= clients; }, 20s)) << load->answered() << " answered";
        return load;
    }

    void expectStoppedCleanly(RequestLoad& load)
    {
        // The service is stopped while the clients are still sending. They end only afterwards, so
        // whatever they meet during the stop is sorted too.
        EXPECT_EQ(service_.stop(30s), 0) << logTail();
        const auto faults = load.finish();
        // The message is evaluated only on failure, so front() is never called on an empty list.
        EXPECT_TRUE(faults.empty()) << faults.size() << " faults, the first: " << faults.front() << "\n"
                                    << load.answered() << " answered, " << load.refused() << " refused";
    }
};

TEST_F(ServiceControlledUnderLoad, StopsWithExitCode0WhileRequestsRun)
{
    // The checks in the helpers do not end the test, so the loop itself has to stop after a failed
    // round.
    for (int round = 0; round < rounds && !HasFailure(); ++round) {
        const auto load = startUnderLoad();
        expectStoppedCleanly(*load);
    }
}

TEST_F(ServiceControlledUnderLoad, PausesContinuesAndStopsWithExitCode0WhileRequestsRun)
{
    for (int round = 0; round < rounds && !HasFailure(); ++round) {
        const auto load = startUnderLoad();
        service_.signal(SIGUSR1);
        // Waiting for the log line makes sure the pause has taken effect before the signal to
        // continue is sent.
        EXPECT_TRUE(service_.waitForLog("status: paused (")) << logTail();
        service_.signal(SIGUSR2);
        const int answeredBefore = load->answered();
        // The load also counts 503 as answered, so a growing count alone would not prove that the
        // service continued. servesInfo() adds a 200 on a new connection.
        EXPECT_TRUE(waitUntil([&] { return servesInfo() && load->answered() > answeredBefore; }, 20s))
            << logTail();
        expectStoppedCleanly(*load);
    }
}

}  // namespace
