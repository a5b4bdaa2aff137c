// orv-recording-agent <program data> <data folder> <service port> <citrix|service> <status> <body>
// <delay ms>: a recording agent as a process of its own (run as another user through setpriv),
// answering every request alike. Writes "port <n>" once it listens, then "request <target>" for
// each request it gets; ends on SIGTERM.
#include "RecordingAgent.hpp"

#include <signal.h>

#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 8) {
        std::cerr << "usage: orv-recording-agent <program data> <data folder> <service port> <type> <status> <body> "
                     "<delay ms>\n";
        return 2;
    }
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    const orv::test::RecordingAgent::ServiceWorld world{argv[1], argv[2], std::stoi(argv[3])};
    orv::test::RecordingAgent agent(world, orv::vek::agent::agent_type_from_string(argv[4]));
    orv::test::RecordingAgent::Answer answer;
    answer.status = std::stoi(argv[5]);
    answer.body = argv[6];
    answer.delay = std::chrono::milliseconds(std::stoi(argv[7]));
    agent.answerWith(answer);
    std::cout << "port " << agent.port() << std::endl;
    std::size_t told = 0;
    const timespec poll{0, 50 * 1000 * 1000};
    while (sigtimedwait(&stop, nullptr, &poll) < 0) {
        const auto requests = agent.requests();
        for (; told < requests.size(); ++told) {
            std::cout << "request " << requests[told].target << std::endl;
        }
    }
    return 0;
}
