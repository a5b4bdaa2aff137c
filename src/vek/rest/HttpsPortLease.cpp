/*
 * Shares one HTTPS server per port among the process's listeners. Taking a lease looks the port up
 * under servers_mutex, opens a server if none is usable, and adds the route; releasing it removes
 * the route and closes the server once none is left. The registry holds weak pointers, so it does
 * not keep a server alive by itself. While the hold count is above zero, new servers collect in a
 * list and start accepting when it returns to zero.
 */
#include "vek/rest/HttpsPortLease.hpp"

#include "framework/logging/Log.hpp"
#include "vek/rest/FrontLimits.hpp"
#include "vek/rest/HttpsServer.hpp"
#include "vek/rest/TlsIdentity.hpp"

#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace orv::vek::rest::detail {
namespace {

// The open server of each port. One lock over all, so a port is never opened beside its
// server still closing.
std::mutex servers_mutex;
std::map<int, std::weak_ptr<HttpsServer>>& servers()
{
    static std::map<int, std::weak_ptr<HttpsServer>> ports;
    return ports;
}

// While a HeldPorts lives, new servers wait here to accept.
int holds = 0;
std::vector<std::shared_ptr<HttpsServer>>& held_servers()
{
    static std::vector<std::shared_ptr<HttpsServer>> waiting;
    return waiting;
}

}  // namespace

HttpsPortLease::HttpsPortLease(int port, const ServerTlsIdentity& identity, std::chrono::seconds timeout,
                               std::shared_ptr<const HttpsRoute> route)
{
    // Built before the lock is taken, so a failure here leaves the registry untouched.
    auto tls = identity.makeServerContext();
    std::lock_guard<std::mutex> lock(servers_mutex);
    std::shared_ptr<HttpsServer> server = servers()[port].lock();
    if (server && !server->closing()) {
        server->update(std::move(tls), timeout);
        server->addRoute(route);
    } else {
        server = HttpsServer::open(port, std::move(tls), timeout);
        // The route goes in before accepting starts, so the first request can already find it.
        server->addRoute(route);
        servers()[port] = server;
        if (holds > 0) {
            held_servers().push_back(server);
        } else {
            server->startAccepting();
        }
    }
    server_ = std::move(server);
    route_ = std::move(route);
}

HttpsPortLease::~HttpsPortLease()
{
    release();
}

HttpsPortLease& HttpsPortLease::operator=(HttpsPortLease&& other) noexcept
{
    if (this != &other) {
        release();
        server_ = std::move(other.server_);
        route_ = std::move(other.route_);
    }
    return *this;
}

void HttpsPortLease::release() noexcept
{
    if (!server_) {
        return;
    }
    // Emptying the members makes a second release do nothing. The locals outlive the lock, so a
    // last reference is dropped after unlocking.
    const auto server = std::move(server_);
    const auto route = std::move(route_);
    std::lock_guard<std::mutex> lock(servers_mutex);
    if (server->removeRoute(route.get())) {
        return;
    }
    try {
        // Off the I/O threads this waits until the acceptor is closed; holding servers_mutex
        // meanwhile keeps a new lease from binding too early.
        server->close(drain_timeout);
    } catch (const std::exception& e) {
        FRAMEWORK_LOG_EXCEPTION(framework::logging::channel_core, framework::logging::error, e);
    }
    const auto found = servers().find(server->port());
    // After close_https_ports a newer server may own this port's entry, and an old lease must not
    // erase it.
    if (found != servers().end() && found->second.lock() == server) {
        servers().erase(found);
    }
}

void close_https_ports(std::chrono::milliseconds grace)
{
    std::vector<std::shared_ptr<HttpsServer>> open;
    {
        std::lock_guard<std::mutex> lock(servers_mutex);
        for (auto& [port, weak] : servers()) {
            if (auto server = weak.lock()) {
                open.push_back(std::move(server));
            }
        }
        servers().clear();
    }
    for (const auto& server : open) {
        server->close(grace);
    }
}

}  // namespace orv::vek::rest::detail

namespace orv::vek::rest {

using detail::held_servers;
using detail::holds;
using detail::servers_mutex;

HeldPorts::HeldPorts()
{
    std::lock_guard<std::mutex> lock(servers_mutex);
    ++holds;
}

HeldPorts::~HeldPorts()
{
    std::vector<std::shared_ptr<detail::HttpsServer>> released;
    {
        std::lock_guard<std::mutex> lock(servers_mutex);
        // Holds nest: with two alive, the first to end leaves 1 and releases nothing.
        if (--holds == 0) {
            released.swap(held_servers());
        }
    }
    for (const auto& server : released) {
        server->startAccepting();
    }
}

}  // namespace orv::vek::rest
