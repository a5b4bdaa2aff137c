#pragma once

#include <chrono>
#include <memory>

namespace orv::vek::rest::detail {

class HttpsServer;
class ServerTlsIdentity;
struct HttpsRoute;

// A listener's hold on the HTTPS server of its port: its route is served while the hold lasts,
// and the port's last hold closes the server.
class HttpsPortLease {
public:
    // Holds nothing.
    HttpsPortLease() noexcept = default;
    // Serves `route` on 127.0.0.1:port, opening the port's server unless it is open; connections
    // accepted from now on present `identity`. Raises web::http::http_exception when the port
    // cannot be opened or another listener serves the same path.
    HttpsPortLease(int port, const ServerTlsIdentity& identity, std::chrono::seconds timeout,
                   std::shared_ptr<const HttpsRoute> route);
    ~HttpsPortLease();

    HttpsPortLease(HttpsPortLease&& other) noexcept = default;
    HttpsPortLease& operator=(HttpsPortLease&& other) noexcept;
    HttpsPortLease(const HttpsPortLease&) = delete;
    HttpsPortLease& operator=(const HttpsPortLease&) = delete;

private:
    void release() noexcept;

    std::shared_ptr<HttpsServer> server_;
    std::shared_ptr<const HttpsRoute> route_;
};

// Stops accepting on every port of the process; connections close after the answers of the
// requests they have brought, and by `grace` at the latest. Listeners opened afterwards open
// their ports anew.
void close_https_ports(std::chrono::milliseconds grace);

}  // namespace orv::vek::rest::detail

namespace orv::vek::rest {

// Held while a set of listeners opens (the plug-ins of a server start): the ports they open
// accept only once it ends, so that no request meets some of them without the others.
class HeldPorts {
public:
    HeldPorts();
    ~HeldPorts();
    HeldPorts(const HeldPorts&) = delete;
    HeldPorts& operator=(const HeldPorts&) = delete;
};

}  // namespace orv::vek::rest
