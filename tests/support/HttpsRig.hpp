#pragma once

#include "support/HttpsClient.hpp"
#include "support/TestCertificate.hpp"

#include <exception>
#include <string>

namespace orv::test {

// What a test needs to serve and call HTTPS on loopback: a free port, the certificate the
// server presents, and clients that trust exactly that certificate.
class HttpsRig {
public:
    HttpsRig();
    explicit HttpsRig(TestCertificate certificate);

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
    const TestCertificate& certificate() const { return certificate_; }
    HttpsClient client() const;

private:
    void choosePort();

    TestCertificate certificate_;
    int port_;
};

}  // namespace orv::test
