#pragma once

#include <string>
#include <vector>

namespace orv::bench {

// An HTTPS server on 127.0.0.1 and the certificate its clients trust.
struct LoadTarget {
    int port = 0;
    std::string certificatePem;
};

enum class ConnectionUse {
    // Each client thread opens its connection before the clock starts and sends all its requests on it.
    keep_alive,
    // Each request on a connection of its own (connect, handshake, GET, close), resuming the TLS
    // session of the thread's previous connection when the server allows it, as a browser does.
    // Each thread makes one connection before the clock starts, so that the first can resume.
    new_per_request,
};

struct LoadFigures {
    int requests = 0;
    int errors = 0;
    // Requests sent before the clock started (one a thread with new connections), not counted above.
    int untimed = 0;
    // The requests whose handshake resumed a session (new connections only).
    int resumed = 0;
    double seconds = 0;
    // Of the answered requests.
    std::vector<double> latenciesMs;

    void add(const LoadFigures& more);
    // Answered requests per second.
    double rate() const { return seconds > 0 ? (requests - errors) / seconds : 0; }
    double percentile(double fraction) const;
};

// `requests` GETs of `path`, shared by `connections` client threads, one connection at a time each.
// A request that fails or is answered other than 200 counts as an error; after a broken
// connection a keep-alive thread opens a new one.
LoadFigures drive(const LoadTarget& target, const std::string& path, ConnectionUse use, int connections,
                  int requests);

}  // namespace orv::bench
