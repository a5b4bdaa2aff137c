#pragma once

#include <functional>
#include <string>
#include <vector>

namespace orv::test {

// A client that misbehaves against the HTTPS port of the service: `run` does its worst against
// 127.0.0.1:<port> (trusting only the given PEM certificate where it gets as far as TLS) and
// returns once all its sockets are closed; it raises std::runtime_error when the service answers
// other than a sound server must (a status other than the expected, an answer too late or none).
struct HostileClient {
    std::string name;
    std::function<void(int port, const std::string& trustedCertificatePem)> run;
};

// The hostile clients that are done within a few seconds each: broken chunk sizes, a body that
// ends early, a declared body far beyond the limit, a header line beyond the limit, and floods of
// connections that close, reset or give up in the middle of the TLS handshake.
std::vector<HostileClient> hostile_clients();

}  // namespace orv::test
