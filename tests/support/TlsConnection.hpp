#pragma once

#include "support/LoopbackSocket.hpp"
#include "support/TlsClientContext.hpp"

#include <openssl/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace orv::test {

// What the service answered to one request.
struct Reply {
    int status = 0;
    // Names in lower case.
    std::map<std::string, std::string> headers;
    std::string body;
};

// The service closed or reset the connection before the first byte of an answer: the request was
// not served, as after a stop or an idle time-out, but nothing was cut short either.
class ConnectionClosed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One keep-alive HTTPS connection to 127.0.0.1:<port> that trusts the certificate of its context
// only and checks that it names "localhost". Reads and writes wait at most the time-out; a slower
// service raises std::runtime_error. Creating one makes a write to a closed connection of this
// process fail with EPIPE instead of raising SIGPIPE.
class TlsConnection {
public:
    TlsConnection(int port, std::shared_ptr<const TlsClientContext> context, std::chrono::seconds timeout);
    // With a context of its own that trusts `trustedCertificatePem` and resumes no session.
    TlsConnection(int port, const std::string& trustedCertificatePem, std::chrono::seconds timeout);
    ~TlsConnection();
    TlsConnection(const TlsConnection&) = delete;
    TlsConnection& operator=(const TlsConnection&) = delete;

    // Whether the handshake resumed a session of the context.
    bool resumed() const;

    // Sends a GET and reads the whole answer.
    Reply get(const std::string& path);

    // Sends bytes as they are; ConnectionClosed when the service has closed the connection.
    void send(const std::string& bytes);
    // Sends `bytes` in pieces until all are sent or the service answers or closes first, as a client
    // that streams a large request does; whether all were sent. The answer stays to be read.
    bool sendUntilAnswered(const std::string& bytes);
    // Reads one whole answer; ConnectionClosed when the service closes before its first byte.
    Reply readReply();
    // Ends the sending direction (TLS close_notify, then TCP FIN) and keeps reading open.
    void closeSending();
    // Waits until the service closes or resets the connection and returns the bytes it sent until
    // then (after any answer already read); nullopt when it still holds the connection at `limit`.
    std::optional<std::string> waitForClose(std::chrono::milliseconds limit);

private:
    // Whether an answer (or the end of the connection) is waiting to be read, without blocking.
    bool answerWaiting();
    Reply parseReply();
    // Reads until `buffer_` holds at least `size` bytes.
    void fill(std::size_t size);
    std::string takeLine();

    int port_;
    LoopbackSocket socket_;
    std::shared_ptr<const TlsClientContext> context_;
    std::unique_ptr<SSL, void (*)(SSL*)> ssl_;
    std::string buffer_;
};

}  // namespace orv::test
