#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace orv::vek::agent {

// The kind of a per-user agent: on a shared desktop ("citrix", run mode client) or in normal
// mode ("service", run mode service).
enum class agent_type_t : std::uint8_t { citrix = 0, service = 1 };

// "service" or "citrix", compared without regard to case; anything else raises
// framework::InvalidArgumentException "Unsupported agent type".
agent_type_t agent_type_from_string(const std::string& text);
std::string agent_type_to_string(agent_type_t type);

// A fresh random version-4 UUID in its 36-character lower-case text form. The random bits come
// from OpenSSL's generator: a challenge guards an agent's keep-alives, so it must not be
// guessable from earlier ones.
std::string generate_challenge();

// The identity of one per-user agent: what it registers and what the service keeps of it.
class AgentInfo {
public:
    using clock = std::chrono::system_clock;

    // Stamps the last update with the current time.
    AgentInfo(agent_type_t type, std::uint32_t port, std::string hostname, std::string username,
              std::string challenge);

    agent_type_t type() const { return type_; }
    std::uint32_t port() const { return port_; }
    clock::time_point lastUpdate() const { return last_update_; }
    const std::string& hostname() const { return hostname_; }
    const std::string& username() const { return username_; }
    const std::string& challenge() const { return challenge_; }

    void setChallenge(std::string challenge) { challenge_ = std::move(challenge); }
    // A new challenge from generate_challenge.
    void renewChallenge();
    void setPort(std::uint32_t port) { port_ = port; }
    void touch() { last_update_ = clock::now(); }

private:
    agent_type_t type_;
    std::uint32_t port_;
    clock::time_point last_update_;
    std::string hostname_;
    std::string username_;
    std::string challenge_;
};

// The record of this process: the hashed host and user names, an empty challenge.
AgentInfo make_agent_info(agent_type_t type, std::uint32_t port);

// Local time in ISO 8601 extended form, with "." and six digits of microseconds only when the
// fraction of the second is not zero.
std::string to_iso_local_time(AgentInfo::clock::time_point time);

}  // namespace orv::vek::agent
