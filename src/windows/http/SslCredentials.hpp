#pragma once

#include <cstdint>
#include <string>

namespace windows::http {

// The PEM texts a TLS listener needs; the private key is wiped when the object goes.
struct SslCredentials {
    SslCredentials() = default;
    ~SslCredentials();
    SslCredentials(SslCredentials&& other) noexcept;
    SslCredentials& operator=(SslCredentials&& other) noexcept;
    SslCredentials(const SslCredentials&) = delete;
    SslCredentials& operator=(const SslCredentials&) = delete;

    std::string certificatePem;
    std::string privateKeyPem;
};

// Tag of the "ip:port" looked up.
struct binding_tag {};

// The certificate bound to the listener's address and port (that address first, then
// 0.0.0.0), from its store, with its private key from the key storage. No binding, or a
// certificate or key that is gone, raises HttpException.
SslCredentials findSslCredentials(const char* address, std::uint16_t port);

}  // namespace windows::http
