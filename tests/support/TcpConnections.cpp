/*
 * Counts the IPv4 sockets on a local port that this side still holds open, by scanning the
 * kernel's socket table once. Lines that lack the expected fields are skipped, while an unreadable
 * table raises an error.
 */
#include "support/TcpConnections.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace orv::test {

int openServerConnections(int port)
{
    // Kernel socket states of /proc/net/tcp.
    constexpr int established = 0x01;
    constexpr int close_wait = 0x08;
    std::ifstream table("/proc/net/tcp");
    if (!table) {
        throw std::runtime_error("cannot read /proc/net/tcp");
    }
    std::string line;
    std::getline(table, line);  // column titles
    int count = 0;
    while (std::getline(table, line)) {
        // "  sl  local_address rem_address   st ...": addresses as hex "ADDRESS:PORT".
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        if (!(fields >> slot >> local >> remote >> state)) {
            continue;
        }
        const auto colon = local.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        // The port and the state are hexadecimal: "0100007F:1F90" with state "01" is an
        // established connection on port 8080. The listener itself has state 0A and is not
        // counted.
        const int localPort = std::stoi(local.substr(colon + 1), nullptr, 16);
        const int st = std::stoi(state, nullptr, 16);
        if (localPort == port && (st == established || st == close_wait)) {
            ++count;
        }
    }
    return count;
}

}  // namespace orv::test
