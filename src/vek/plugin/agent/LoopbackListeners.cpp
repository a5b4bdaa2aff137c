#include "vek/plugin/agent/LoopbackListeners.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <fstream>
#include <sstream>

namespace orv::vek::agent {
namespace {

// The table writes an address as the hexadecimal number that its network-order bytes make in
// the machine's own order ("0100007F" for 127.0.0.1 on x86), then the port in hexadecimal.
const unsigned long loopback_in_table = htonl(INADDR_LOOPBACK);
constexpr char listen_state[] = "0A";

}  // namespace

std::optional<unsigned int> loopback_listener_owner(const std::string& procNetTcpText, unsigned int port)
{
    std::istringstream lines(procNetTcpText);
    std::string line;
    std::getline(lines, line);  // the heading
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits;
        unsigned int uid = 0;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid)) {
            continue;
        }
        const auto colon = local.find(':');
        if (colon == std::string::npos || state != listen_state) {
            continue;
        }
        try {
            const unsigned long address = std::stoul(local.substr(0, colon), nullptr, 16);
            const unsigned long localPort = std::stoul(local.substr(colon + 1), nullptr, 16);
            if (address == loopback_in_table && localPort == port) {
                return uid;
            }
        } catch (const std::exception&) {
            continue;
        }
    }
    return std::nullopt;
}

std::optional<unsigned int> loopback_listener_owner(unsigned int port)
{
    std::ifstream in(proc_net_tcp);
    std::ostringstream text;
    text << in.rdbuf();
    return loopback_listener_owner(text.str(), port);
}

}  // namespace orv::vek::agent
