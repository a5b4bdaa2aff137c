#include "support/HttpsRig.hpp"

#include "support/FreePort.hpp"

namespace orv::test {

HttpsRig::HttpsRig() : HttpsRig(test_certificate()) {}

HttpsRig::HttpsRig(TestCertificate certificate) : certificate_(std::move(certificate)), port_(freeLoopbackPort()) {}

void HttpsRig::choosePort()
{
    port_ = freeLoopbackPort();
}

std::string HttpsRig::baseUrl() const
{
    return "https://127.0.0.1:" + std::to_string(port_);
}

HttpsClient HttpsRig::client() const
{
    return HttpsClient(port_, certificate_.certificatePem);
}

}  // namespace orv::test
