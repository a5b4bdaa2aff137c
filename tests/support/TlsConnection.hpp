#pragma once

#include <openssl/types.h>

#include <chrono>
#include <string>

namespace orv::test {

// What the service answered to one request.
struct Reply {
    int status = 0;
    std::string body;
};

// One keep-alive HTTPS connection to 127.0.0.1:<port> that trusts the given certificate only and
// checks that it names "localhost".
class TlsConnection {
public:
    TlsConnection(int port, const std::string& trustedCertificatePem, std::chrono::seconds timeout);
    ~TlsConnection();
    TlsConnection(const TlsConnection&) = delete;
    TlsConnection& operator=(const TlsConnection&) = delete;

    // Sends a GET and reads the whole answer; raises std::runtime_error on a broken connection
    // or a time-out.
    Reply get(const std::string& path);

private:
    void sendAll(const std::string& data);
    // Reads until `buffer_` holds at least `size` bytes.
    void fill(std::size_t size);
    std::string takeLine();

    int port_;
    int fd_ = -1;
    SSL_CTX* context_ = nullptr;
    SSL* ssl_ = nullptr;
    std::string buffer_;
};

}  // namespace orv::test
