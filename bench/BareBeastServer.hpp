#pragma once

#include <memory>
#include <string>

namespace orv::bench {

// The measure the service's HTTPS front is compared with: a plain Boost.Beast HTTPS server on
// 127.0.0.1 with a fixed number of I/O threads, one TLS context (TLS 1.2 and 1.3, OpenSSL's
// default ciphers, session resumption on) and keep-alive, answering GET of one path with a fixed
// body and 404 to anything else.
class BareBeastServer {
public:
    static constexpr int io_threads = 8;

    struct Answer {
        std::string path;
        std::string contentType;
        std::string body;
    };

    // Listens on `port` (0: a free port) with the PEM certificate chain and key; raises
    // std::runtime_error when the identity does not load or the port cannot be bound.
    BareBeastServer(int port, const std::string& certificateChainPem, const std::string& privateKeyPem,
                    Answer answer);
    // Stops the I/O threads and drops the open connections.
    ~BareBeastServer();
    BareBeastServer(const BareBeastServer&) = delete;
    BareBeastServer& operator=(const BareBeastServer&) = delete;

    int port() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace orv::bench
