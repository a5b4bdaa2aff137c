/*
 * Builds agent records and converts their type and time to text. make_agent_info fills a record
 * for the current process with hashed names and no challenge; renewChallenge later puts a random
 * UUID in its place. The type conversions accept any letter case on input but write lower case,
 * and both raise an exception for an unknown type.
 */
#include "vek/core/agent/AgentInfo.hpp"

#include "framework/BasicException.hpp"
#include "openssl-wrapper/RandomUuid.hpp"
#include "vek/security/HashedIdentity.hpp"

#include <boost/algorithm/string/predicate.hpp>

#include <array>
#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace orv::vek::agent {

agent_type_t agent_type_from_string(const std::string& text)
{
    if (boost::algorithm::iequals(text, "service")) {
        return agent_type_t::service;
    }
    if (boost::algorithm::iequals(text, "citrix")) {
        return agent_type_t::citrix;
    }
    FRAMEWORK_THROW(framework::InvalidArgumentException("Unsupported agent type"));
}

std::string agent_type_to_string(agent_type_t type)
{
    switch (type) {
    case agent_type_t::citrix:
        return "citrix";
    case agent_type_t::service:
        return "service";
    }
    FRAMEWORK_THROW(framework::InvalidArgumentException("Unsupported agent type"));
}

std::string generate_challenge()
{
    return openssl::random_uuid();
}

AgentInfo::AgentInfo(agent_type_t type, std::uint32_t port, std::string hostname, std::string username,
                     std::string challenge)
    : type_(type),
      port_(port),
      last_update_(clock::now()),
      hostname_(std::move(hostname)),
      username_(std::move(username)),
      challenge_(std::move(challenge))
{
}

void AgentInfo::renewChallenge()
{
    challenge_ = generate_challenge();
}

AgentInfo make_agent_info(agent_type_t type, std::uint32_t port)
{
    return AgentInfo(type, port, security::hashed_host_name(), security::hashed_user_name(), "");
}

std::string to_iso_local_time(AgentInfo::clock::time_point time)
{
    // Splits off the part below one second: 12.000345 seconds after the epoch gives 345 here, 12
    // whole seconds below and the suffix ".000345".
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count() % 1000000;
    // The fraction is subtracted first so that to_time_t gets a whole second and its rounding
    // cannot matter.
    const std::time_t seconds = AgentInfo::clock::to_time_t(time - std::chrono::microseconds(micros));
    std::tm local{};
    // localtime_r fills the caller's structure, so concurrent calls do not share a static buffer.
    if (::localtime_r(&seconds, &local) == nullptr) {
        FRAMEWORK_THROW(framework::InvalidArgumentException("could not convert calendar time to local time"));
    }
    // With a four-digit year the text needs 19 characters, 7 more for the fraction and a
    // terminator, 27 in all.
    std::array<char, 40> text{};
    std::size_t length = std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%S", &local);
    if (micros != 0) {
        // Writing starts at the terminator left by strftime, which joins the two parts. The zero
        // padding keeps 345 microseconds from reading as .345.
        std::snprintf(text.data() + length, text.size() - length, ".%06ld", static_cast<long>(micros));
    }
    return text.data();
}

}  // namespace orv::vek::agent
