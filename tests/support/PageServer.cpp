/*
 * Listens on a loopback port chosen by the system and sends the same page over each connection it
 * accepts. The constructor opens the listener and only then starts the thread that runs serve(),
 * which handles one connection at a time through answer(). The destructor sets stopping_, which
 * the thread checks between connections.
 */
#include "support/PageServer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace orv::test {
namespace {

// A request that has not arrived whole by then is answered anyway.
constexpr int request_wait_ms = 2000;
// Bounds how long an idle serve() takes to notice stopping_, and so how long the destructor waits
// for it.
constexpr int accept_poll_ms = 50;

void answer(int connection, const std::string& html)
{
    std::string request;
    char buffer[4096];
    pollfd ready{connection, POLLIN, 0};
    // Reads up to the blank line that ends the headers. What was asked is not examined, and a
    // closed connection or a time-out just ends the reading.
    while (request.find("\r\n\r\n") == std::string::npos && poll(&ready, 1, request_wait_ms) > 0) {
        const ssize_t count = recv(connection, buffer, sizeof buffer, 0);
        if (count <= 0) {
            break;
        }
        request.append(buffer, static_cast<std::size_t>(count));
    }
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                              std::to_string(html.size()) + "\r\nConnection: close\r\n\r\n" + html;
    std::size_t sent = 0;
    while (sent < reply.size()) {
        const ssize_t count = send(connection, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
        if (count <= 0) {
            break;
        }
        sent += static_cast<std::size_t>(count);
    }
}

}  // namespace

PageServer::PageServer(std::string html) : html_(std::move(html))
{
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port in address is still 0, so bind() picks a free one and getsockname() reads it back.
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, SOMAXCONN) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (listener_ >= 0) {
            close(listener_);
        }
        throw std::runtime_error("the page server cannot listen");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

PageServer::~PageServer()
{
    // The order matters: the thread must have ended before the listener it polls is closed.
    stopping_ = true;
    thread_.join();
    close(listener_);
}

void PageServer::serve()
{
    while (!stopping_) {
        pollfd ready{listener_, POLLIN, 0};
        if (poll(&ready, 1, accept_poll_ms) <= 0) {
            continue;
        }
        const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0) {
            answer(connection, html_);
            close(connection);
        }
    }
}

}  // namespace orv::test
