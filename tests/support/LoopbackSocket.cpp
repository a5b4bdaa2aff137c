/*
 * Opens a TCP connection to the loopback address, with time-outs for both directions, and wraps
 * the socket calls a test needs. Failed calls become exceptions through fail(). A constructed
 * object holds a connected descriptor until its destructor closes it; resetOnClose() changes how
 * that close looks to the peer.
 */
#include "support/LoopbackSocket.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace orv::test {
namespace {

using clock_type = std::chrono::steady_clock;

// Reads errno, so it must be called before anything else can change it.
[[noreturn]] void fail(const std::string& what)
{
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

LoopbackSocket::LoopbackSocket(int port, std::chrono::seconds timeout)
    : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
{
    if (fd_ < 0) {
        fail("socket");
    }
    // Also bounds connect() on Linux.
    const timeval limit{static_cast<time_t>(timeout.count()), 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // The destructor does not run when the constructor throws, so the descriptor is closed
        // here. close() may change errno, which fail() still needs.
        const int error = errno;
        ::close(fd_);
        errno = error;
        fail("connect to port " + std::to_string(port));
    }
}

LoopbackSocket::~LoopbackSocket()
{
    ::close(fd_);
}

void LoopbackSocket::send(const std::string& bytes)
{
    for (std::size_t sent = 0; sent < bytes.size();) {
        // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error instead of a
        // SIGPIPE that would end the process.
        const ssize_t count = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (count < 0 && errno != EINTR) {
            fail("send");
        }
        // send() may take only part of the bytes; an interrupted call counts as 0 and is repeated.
        sent += count > 0 ? static_cast<std::size_t>(count) : 0;
    }
}

void LoopbackSocket::resetOnClose()
{
    // Lingering switched on with a time of 0 seconds is what makes close() drop unsent data and
    // send a reset.
    const linger abort{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
}

bool LoopbackSocket::waitForClose(std::chrono::milliseconds limit)
{
    // One deadline for the whole wait: data arriving from the peer does not extend it.
    const auto deadline = clock_type::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd ready{fd_, POLLIN, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
        if (polled < 0 && errno != EINTR) {
            fail("poll");
        }
        if (polled <= 0) {
            continue;
        }
        char discarded[4096];
        const ssize_t count = ::recv(fd_, discarded, sizeof discarded, 0);
        // 0 is an orderly close, and an error such as ECONNRESET also means the connection is
        // gone. Received data just leads to another round.
        if (count == 0 || (count < 0 && errno != EINTR && errno != EAGAIN)) {
            return true;
        }
    }
}

}  // namespace orv::test
