#pragma once

#include <optional>
#include <string>

namespace orv::vek::agent {

// Where the kernel lists the IPv4 TCP sockets of the network namespace.
inline constexpr char proc_net_tcp[] = "/proc/net/tcp";

// The uid owning the socket that listens on 127.0.0.1:port in a /proc/net/tcp text; empty when
// no socket listens on exactly that address and port (0.0.0.0 does not count).
std::optional<unsigned int> loopback_listener_owner(const std::string& procNetTcpText, unsigned int port);
// The same, read from the system's table now.
std::optional<unsigned int> loopback_listener_owner(unsigned int port);

}  // namespace orv::vek::agent
