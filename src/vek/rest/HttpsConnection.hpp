#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include <memory>

namespace orv::vek::rest::detail {

class HttpsServer;

// One TLS connection of a port: handshake, then requests one after the other, each read with
// its limits and time-outs, handed to its route and answered.
class HttpsConnection {
public:
    static void start(boost::asio::ip::tcp::socket socket, std::shared_ptr<boost::asio::ssl::context> tls,
                      std::shared_ptr<HttpsServer> server);

    virtual ~HttpsConnection() = default;

    // From any thread. Not now: an idle connection closes at once, a busy one after its answer.
    virtual void close(bool now) = 0;
};

}  // namespace orv::vek::rest::detail
