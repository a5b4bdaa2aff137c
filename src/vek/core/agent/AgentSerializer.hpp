#pragma once

#include "vek/core/agent/AgentInfo.hpp"

#include <cpprest/json.h>

#include <string>
#include <utility>
#include <vector>

namespace orv::vek::agent {

// What a page sends to find its agent.
struct RetrieveAgentInput {
    std::string username;
};

// The registration answer: the challenge of the next registration and the seconds until it.
using RegistrationAnswer = std::pair<std::string, unsigned int>;

// The JSON forms of the agent records, on both sides of the registration. A missing key is
// logged at error ("JSON field \"<key>\" not found in input data") and raises
// framework::InvalidArgumentException "A required parameter is missing."; a value of the wrong
// JSON type raises the JSON library's error.
class Serializer {
public:
    // "type", "port", "hostname", "username", "challenge" required, in that order; the record
    // gets the time of parsing.
    static AgentInfo parseAgentInfo(const web::json::value& json);
    static RetrieveAgentInput parseRetrieveAgentInput(const web::json::value& json);
    // "challenge" and "interval" of a registration answer's "data".
    static RegistrationAnswer parseRegistrationAnswer(const web::json::value& data);

    // The whole record, "challenge" included: what an agent registers.
    static web::json::value serialize(const AgentInfo& info);
    // {"challenge", "interval"}.
    static web::json::value serialize(const RegistrationAnswer& answer);
    // The records as pages get them: without "challenge", which is the agent's keep-alive secret.
    static web::json::value serializeForPage(const AgentInfo& info);
    static web::json::value serializeForPage(const std::vector<AgentInfo>& infos);
};

}  // namespace orv::vek::agent
