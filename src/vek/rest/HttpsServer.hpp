#pragma once

#include "vek/rest/HttpsRoute.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace orv::vek::rest::detail {

class HttpsConnection;

// The HTTPS server of one port on 127.0.0.1: its acceptor, its TLS context, the routes of the
// listeners open on it and the connections it serves, all on the process's I/O threads.
class HttpsServer : public std::enable_shared_from_this<HttpsServer> {
public:
    // Binds 127.0.0.1:port; raises web::http::http_exception when the port cannot be bound.
    // Connections wait in the backlog until startAccepting.
    static std::shared_ptr<HttpsServer> open(int port, std::shared_ptr<boost::asio::ssl::context> tls,
                                             std::chrono::seconds timeout);
    void startAccepting();
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    // Connections accepted from now on use `tls`, and wait `timeout` when idle or stalled.
    void update(std::shared_ptr<boost::asio::ssl::context> tls, std::chrono::seconds timeout);

    // Raises web::http::http_exception when a route of the same path is there.
    void addRoute(std::shared_ptr<const HttpsRoute> route);
    // Whether routes remain.
    bool removeRoute(const HttpsRoute* route);
    // The route of the longest path that the decoded request path begins with (whole segments).
    std::shared_ptr<const HttpsRoute> findRoute(const std::vector<utility::string_t>& segments) const;

    // Stops accepting (the port is free when this returns, unless called on an I/O thread).
    // Idle connections close now, busy ones after their answer, and every one after `grace`.
    void close(std::chrono::milliseconds grace);
    bool closing() const noexcept { return closing_; }

    std::chrono::seconds idleTimeout() const noexcept { return std::chrono::seconds(timeout_.load()); }
    int port() const noexcept { return port_; }

    // Kept by each connection from its start to its end.
    void connectionStarted(const std::shared_ptr<HttpsConnection>& connection);
    void connectionEnded(const HttpsConnection* connection) noexcept;

private:
    HttpsServer(int port, std::shared_ptr<boost::asio::ssl::context> tls, std::chrono::seconds timeout);
    void accept();
    void onAccept(const boost::system::error_code& error, boost::asio::ip::tcp::socket socket);
    void backOff(const boost::system::error_code& error);
    void closeConnections(bool now);
    std::shared_ptr<boost::asio::ssl::context> tls() const;

    const int port_;
    const std::size_t maxConnections_;
    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::steady_timer backoffTimer_;
    std::chrono::milliseconds backoff_{0};
    bool accepting_ = false;
    std::atomic<bool> closing_{false};
    std::atomic<std::uint32_t> timeout_;

    mutable std::mutex mutex_;
    std::shared_ptr<boost::asio::ssl::context> tls_;
    std::map<std::string, std::shared_ptr<const HttpsRoute>> routes_;
    std::unordered_map<const HttpsConnection*, std::weak_ptr<HttpsConnection>> connections_;
};

}  // namespace orv::vek::rest::detail
