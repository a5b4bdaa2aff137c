#pragma once

#include <openssl/ssl.h>

#include <memory>
#include <mutex>
#include <string>

namespace orv::test {

// What the TLS connections of one client share: the one certificate they trust and, with
// resumption on, the session of the latest connection, which the next one offers to resume as
// a browser does.
class TlsClientContext {
public:
    enum class Resumption { off, on };

    // Raises std::runtime_error when `trustedCertificatePem` holds no PEM certificate.
    TlsClientContext(const std::string& trustedCertificatePem, Resumption resumption);
    ~TlsClientContext();
    TlsClientContext(const TlsClientContext&) = delete;
    TlsClientContext& operator=(const TlsClientContext&) = delete;

    // A connection object for a new connection, offering the latest session if there is one.
    SSL* newConnection() const;

private:
    static int keepSession(SSL* ssl, SSL_SESSION* session);

    std::unique_ptr<SSL_CTX, void (*)(SSL_CTX*)> context_;
    mutable std::mutex mutex_;
    std::unique_ptr<SSL_SESSION, void (*)(SSL_SESSION*)> latest_;
};

}  // namespace orv::test
