#pragma once

#include "support/ServiceProcess.hpp"

#include "vek/core/agent/AgentInfo.hpp"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orv::test {

// A stand-in per-user agent in the test process: an HTTPS listener under v2 of a free port that
// presents what the real agent presents (the service certificate, found as the agent finds it),
// registered with the service by the real VekAgent, recording every request and answering as
// scripted.
class RecordingAgent {
public:
    struct Request {
        std::string method;
        std::string target;  // path and query
        std::map<std::string, std::string> headers;  // names lower-cased
        std::string body;
    };
    struct Answer {
        int status = 200;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body = R"({"success":true,"data":{"flag":true}})";
        std::chrono::milliseconds delay{0};
    };

    // Where the service of a test lives, as an agent finds it.
    struct ServiceWorld {
        std::filesystem::path programData;
        std::filesystem::path dataFolder;
        int port = 0;
    };

    RecordingAgent(const ServiceProcess& service, vek::agent::agent_type_t type);
    RecordingAgent(const ServiceWorld& service, vek::agent::agent_type_t type);
    ~RecordingAgent();
    RecordingAgent(const RecordingAgent&) = delete;
    RecordingAgent& operator=(const RecordingAgent&) = delete;

    int port() const;
    // The agent's registration has been stored by the service (made from a ServiceProcess).
    bool waitUntilRegistered(std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
    void answerWith(Answer answer);
    std::vector<Request> requests() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace orv::test
