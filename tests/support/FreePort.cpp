#include "support/FreePort.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>

namespace orv::test {
namespace {

// Ports handed out below Linux's ephemeral range (32768 and up), so that a port a test keeps for
// its service across restarts is never taken meanwhile as the local port of some outgoing
// connection on this busy machine.
constexpr int first_chosen_port = 10000;
constexpr int last_chosen_port = 32767;
constexpr int port_tries = 200;

bool can_bind(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw std::runtime_error(std::string("socket failed: ") + std::strerror(errno));
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

int freeLoopbackPort()
{
    static thread_local std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> ports(first_chosen_port, last_chosen_port);
    for (int attempt = 0; attempt < port_tries; ++attempt) {
        const int port = ports(random);
        if (can_bind(port)) {
            return port;
        }
    }
    throw std::runtime_error("no free port found below the ephemeral range");
}

}  // namespace orv::test
