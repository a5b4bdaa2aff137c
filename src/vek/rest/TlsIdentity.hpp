#pragma once

#include "openssl-wrapper/SecretText.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace boost::asio::ssl {
class context;
}

namespace orv::vek::rest {

// The certificate an HTTPS listener presents and its private key, both PEM text. The
// certificate text may hold a chain: the listener's own certificate first, then its issuers.
// Every copy of the key text is wiped when it goes.
struct TlsIdentity {
    std::string certificatePem;
    openssl::SecretText privateKeyPem;
};

// Where HTTPS listeners get the identity of the address they open (the bound IP address as
// text and the port); no identity means the listener does not open.
using TlsIdentitySource = std::function<std::optional<TlsIdentity>(const std::string& address, int port)>;

// Installs the source every HTTPS listener opened afterwards asks; replaces the earlier one.
void set_tls_identity_source(TlsIdentitySource source);

// The certificate text (PEM, the chain when there is one) the installed source gives for the
// address; nullopt without a source or an identity. The key stays with the source.
std::optional<std::string> tls_certificate_for(const std::string& address, int port);

namespace detail {

// An identity parsed and checked once (certificate and key load, the key belongs to the
// certificate), then set into the TLS context of every connection.
class ServerTlsIdentity {
public:
    // Asks the installed source for the address; raises VekConfigurationException when there
    // is no source, no identity for the address, or the identity does not load.
    static ServerTlsIdentity forAddress(const std::string& address, int port);
    static ServerTlsIdentity load(const TlsIdentity& identity);

    // The TLS context of a port, made once: TLS 1.2 and 1.3 only, the certificate chain and
    // the key, sessions resumed. Raises VekConfigurationException when OpenSSL refuses them.
    std::shared_ptr<boost::asio::ssl::context> makeServerContext() const;

private:
    struct Impl;
    explicit ServerTlsIdentity(std::shared_ptr<const Impl> impl);
    std::shared_ptr<const Impl> impl_;
};

}  // namespace detail
}  // namespace orv::vek::rest
