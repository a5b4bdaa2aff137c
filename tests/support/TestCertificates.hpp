#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace orv::test {

// A certificate authority made for one test run, and server certificates it issues, as PEM text.
// EC P-256 keys keep generation fast; nothing is committed or reused between runs.
class TestCertificateAuthority {
public:
    explicit TestCertificateAuthority(const std::string& commonName = "Orvanta Test CA");
    ~TestCertificateAuthority();
    TestCertificateAuthority(const TestCertificateAuthority&) = delete;
    TestCertificateAuthority& operator=(const TestCertificateAuthority&) = delete;

    struct Issued {
        std::string certificatePem;
        std::string privateKeyPem;
    };

    // A server certificate for the given alternative names ("IP:127.0.0.1", "DNS:localhost").
    Issued issueServerCertificate(const std::vector<std::string>& subjectAltNames) const;

    const std::string& certificatePem() const { return certificatePem_; }
    // Writes the CA certificate to a file, e.g. for SSL_CERT_FILE.
    void writeCertificate(const std::filesystem::path& path) const;

private:
    struct impl;
    std::unique_ptr<impl> impl_;
    std::string certificatePem_;
};

}  // namespace orv::test
