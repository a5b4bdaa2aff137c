#pragma once

#include <string>

namespace orv::test {

// A self-signed TLS certificate for the loopback address and its RSA key, both PEM.
struct TestCertificate {
    std::string certificatePem;
    std::string privateKeyPem;
};

// A new certificate whose subject and issuer are `commonName`, valid for IP 127.0.0.1 and
// DNS localhost, so that a client that trusts it verifies a server on the loopback address.
TestCertificate generate_test_certificate(const std::string& commonName = "127.0.0.1");

// One certificate per test program, generated on first use (RSA key generation is slow).
const TestCertificate& test_certificate();

}  // namespace orv::test
