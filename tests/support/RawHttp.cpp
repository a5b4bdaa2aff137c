/*
 * Speaks HTTP as plain bytes over one loopback connection per call: connect, send the whole
 * request, then read until the server closes. Any failure on the way raises with the system's
 * error text. The status code is picked from the response text separately, so callers also have
 * the raw answer to examine.
 */
#include "support/RawHttp.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace orv::test {
namespace {

[[noreturn]] void fail(const std::string& what)
{
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Owns the descriptor, so it is closed on return and on every raise. When the constructor itself
// raises, the destructor does not run and there is nothing to close.
class Socket {
public:
    Socket() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        if (fd_ < 0) {
            fail("socket");
        }
    }
    ~Socket() { ::close(fd_); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

}  // namespace

std::string exchangeHttp(int port, const std::string& request, int timeoutSeconds)
{
    Socket socket;
    // The limit applies to each socket call, not to the exchange as a whole; a receive that
    // exceeds it fails and raises below.
    timeval timeout{timeoutSeconds, 0};
    ::setsockopt(socket.fd(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    ::setsockopt(socket.fd(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(socket.fd(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        fail("connect to port " + std::to_string(port));
    }
    for (std::size_t sent = 0; sent < request.size();) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL makes a closed peer an
        // error here instead of a SIGPIPE that would end the test process.
        const ssize_t n = ::send(socket.fd(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n < 0) {
            fail("send");
        }
        sent += static_cast<std::size_t>(n);
    }
    std::string response;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(socket.fd(), buffer, sizeof(buffer), 0);
        if (n == 0) {
            return response;
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("receive (answer so far: " + response + ")");
        }
        response.append(buffer, static_cast<std::size_t>(n));
    }
}

int httpStatus(const std::string& response)
{
    if (response.rfind("HTTP/", 0) != 0) {
        return 0;
    }
    // In "HTTP/1.1 404 Not Found" the number after the first blank gives 404; atoi stops at the
    // next blank.
    const std::size_t blank = response.find(' ');
    return blank == std::string::npos ? 0 : std::atoi(response.c_str() + blank + 1);
}

}  // namespace orv::test
