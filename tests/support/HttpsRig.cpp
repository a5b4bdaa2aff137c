/*
 * Ties a private CA, a server certificate for loopback and a chosen port together, and makes
 * clients that match them.
 */
#include "support/HttpsRig.hpp"

#include "support/FreePort.hpp"

namespace orv::test {
namespace {

const std::vector<std::string> loopback_names = {"IP:127.0.0.1", "DNS:localhost"};

}  // namespace

// The CA must be declared before `server_`, which it issues during construction.
HttpsRig::HttpsRig()
    : authority_(std::make_shared<TestCertificateAuthority>()),
      server_(authority_->issueServerCertificate(loopback_names)),
      port_(freeLoopbackPort())
{
}

void HttpsRig::choosePort()
{
    port_ = freeLoopbackPort();
}

std::string HttpsRig::baseUrl() const
{
    return "https://127.0.0.1:" + std::to_string(port_);
}

std::string HttpsRig::serverCertificateChain() const
{
    return server_.certificatePem + authority_->certificatePem();
}

TestCertificateAuthority::Issued HttpsRig::issueCertificate() const
{
    return authority_->issueServerCertificate(loopback_names);
}

// The client keeps the port of this moment, so call this after open(), which may change it.
HttpsClient HttpsRig::client() const
{
    return HttpsClient(port_, authority_->certificatePem());
}

}  // namespace orv::test
