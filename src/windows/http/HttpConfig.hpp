#pragma once

#include <cstdint>
#include <vector>

namespace windows::http {

// Binds the certificate of the "Root" store with this SHA-1 hash to the address and port
// (a text that is not a dotted IPv4 address binds 0.0.0.0), in place of any binding there.
// The certificate and its private key must be in place; when the new binding cannot be
// made the old one stays.
void bindSslCertificate(const char* address, std::uint16_t port, const std::vector<std::uint8_t>& hash);

// Removes the binding of the address and port, if there is one; the hash is not looked at.
void unbindSslCertificate(const char* address, std::uint16_t port, const std::vector<std::uint8_t>& hash);

}  // namespace windows::http
