#pragma once

#include "support/HttpsClient.hpp"
#include "support/TestCertificates.hpp"

#include <exception>
#include <memory>
#include <string>

namespace orv::test {

// What a test needs to serve and call HTTPS on loopback: a free port, the certificate a
// server there presents (issued for IP 127.0.0.1 and DNS localhost by a CA of its own), and
// clients that trust exactly that CA.
class HttpsRig {
public:
    HttpsRig();

    // Calls `open(port)` with free ports until it does not throw (another process may take a
    // port between its choice and the bind), keeps that port and returns what `open` returned.
    template <class Open>
    auto open(Open&& open)
    {
        for (int attempt = 1;; ++attempt) {
            try {
                return open(port_);
            } catch (const std::exception&) {
                if (attempt == 20) {
                    throw;
                }
                choosePort();
            }
        }
    }

    int port() const { return port_; }
    // "https://127.0.0.1:<port>", the scheme, host and port a listener of this rig opens.
    std::string baseUrl() const;
    // The server's certificate and key.
    const TestCertificateAuthority::Issued& serverCertificate() const { return server_; }
    // The server's certificate followed by its issuer's, as a server sends its chain.
    std::string serverCertificateChain() const;
    // The CA's certificate, the one a client of the rig trusts.
    const std::string& authorityCertificatePem() const { return authority_->certificatePem(); }
    // Another certificate of the same CA, with a key of its own.
    TestCertificateAuthority::Issued issueCertificate() const;
    HttpsClient client() const;

private:
    void choosePort();

    std::shared_ptr<TestCertificateAuthority> authority_;
    TestCertificateAuthority::Issued server_;
    int port_;
};

}  // namespace orv::test
