/*
 * Lets a TLS listener serve with the certificate and key bound to its port, and checks with curl,
 * a separate client process, that it is reached and trusted. The first test makes a self-signed
 * certificate, adds it to the Root store, binds its hash to a free loopback port, and then opens a
 * listener that looks the pair up by address and port. The order matters: the lookup runs while
 * the listener is constructed, so a missing binding surfaces there as an HttpException.
 */
#include "windows/crypto/CertificateStore.hpp"
#include "windows/crypto/CryptoStorageProvider.hpp"
#include "windows/http/HttpConfig.hpp"
#include "windows/http/HttpException.hpp"
#include "windows/http/SslCredentials.hpp"

#include "support/FreePort.hpp"
#include "support/ChildProcess.hpp"
#include "support/TempDataFolder.hpp"
#include "support/TempFolder.hpp"

#include <boost/asio/ssl/context.hpp>
#include <cpprest/http_listener.h>
#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace windows;
using web::http::experimental::listener::http_listener;
using web::http::experimental::listener::http_listener_config;

// An HTTPS listener on 127.0.0.1 whose TLS set-up takes the certificate and key bound to its port.
class BoundHttpsListener {
public:
    explicit BoundHttpsListener(std::uint16_t port)
    {
        // Fail here, loudly, when the binding is unusable, not at the first connection.
        http::findSslCredentials("127.0.0.1", port);
        http_listener_config config;
        // The port is captured by value because the library keeps this callback and can call it
        // after the constructor has returned.
        config.set_ssl_context_callback([port](boost::asio::ssl::context& context) {
            const http::SslCredentials credentials = http::findSslCredentials("127.0.0.1", port);
            context.use_certificate_chain(boost::asio::buffer(credentials.certificatePem));
            context.use_private_key(boost::asio::buffer(credentials.privateKeyPem), boost::asio::ssl::context::pem);
        });
        listener_ = std::make_unique<http_listener>("https://127.0.0.1:" + std::to_string(port), config);
        listener_->support([](const web::http::http_request& request) { request.reply(200, "bound").wait(); });
        // Waiting rethrows a failed open and lets a client connect as soon as the constructor is
        // done.
        listener_->open().wait();
    }

    // Does not run when the constructor throws, so listener_ is set whenever this is reached.
    ~BoundHttpsListener() { listener_->close().wait(); }

private:
    std::unique_ptr<http_listener> listener_;
};

class HttpsThroughTheBinding : public ::testing::Test {
protected:
    struct Answer {
        std::optional<int> exitCode;
        std::optional<std::string> body;
    };

    // curl trusting only `trusted`: what it printed (the body and a line feed) and its exit code.
    Answer curl(const std::string& url, const crypto::Certificate& trusted)
    {
        orv::test::writeFile(files_ / "trusted.pem", trusted.toPem());
        // The body "bound" has no line end, so --write-out adds the line feed that readLine needs.
        // The limit of 20 seconds lies below the 30 of both waits, so curl gives up first.
        orv::test::ChildProcess client({"curl", "--silent", "--show-error", "--max-time", "20", "--noproxy", "*",
                                        "--write-out", "\n", "--cacert", (files_ / "trusted.pem").string(), url});
        Answer answer;
        answer.body = client.readLine(std::chrono::seconds(30));
        answer.exitCode = client.wait(std::chrono::seconds(30));
        return answer;
    }

    // Declared first, so it exists before the provider and the store are constructed and outlives
    // them.
    orv::test::TempDataFolder data_;
    orv::test::TempFolder files_;
    crypto::CryptoStorageProvider provider_;
    crypto::CertificateStore root_{L"Root"};
};

TEST_F(HttpsThroughTheBinding, ClientTrustingOnlyTheServiceCertificateReachesTheListener)
{
    const crypto::Certificate service =
        provider_.createKey(L"Orvanta Key")
            .createSelfSignedCertificate(L"C=BE, O=Meridel, OU=Product Development, CN=orvanta");
    root_.addCertificate(service);
    const auto port = static_cast<std::uint16_t>(orv::test::freeLoopbackPort());
    http::bindSslCertificate("https://localhost", port, service.getHash());

    const BoundHttpsListener listener(port);
    for (const std::string host : {"localhost", "127.0.0.1"}) {
        // curl also checks the host name, so exit code 0 means the certificate covers both hosts,
        // though its subject names neither.
        const Answer reached = curl("https://" + host + ":" + std::to_string(port) + "/", service);
        EXPECT_EQ(reached.exitCode, 0) << host;
        EXPECT_EQ(reached.body, "bound") << host;
    }

    // A client that trusts another certificate refuses the connection.
    const crypto::Certificate other = crypto::CryptoStorageProvider().createKey(L"Other Key")
                                          .createSelfSignedCertificate(L"CN=orvanta");
    const Answer refused = curl("https://localhost:" + std::to_string(port) + "/", other);
    // 60 is curl's exit code for a server certificate it cannot verify; the equal common name does
    // not help.
    EXPECT_EQ(refused.exitCode, 60);
}

TEST_F(HttpsThroughTheBinding, UnboundPortDoesNotOpen)
{
    const crypto::Certificate service = provider_.createKey(L"Orvanta Key").createSelfSignedCertificate(L"CN=orvanta");
    root_.addCertificate(service);
    const auto port = static_cast<std::uint16_t>(orv::test::freeLoopbackPort());
    // The braces matter: BoundHttpsListener(port) as a statement would declare a variable named
    // port.
    EXPECT_THROW(BoundHttpsListener{port}, http::HttpException);
    // A binding that was made and removed again must leave the lookup failing as before.
    http::bindSslCertificate("0.0.0.0", port, service.getHash());
    http::unbindSslCertificate("0.0.0.0", port, service.getHash());
    EXPECT_THROW(BoundHttpsListener{port}, http::HttpException);
}

}  // namespace
