#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace windows::http {

// Binds the certificate of the "Root" store with this SHA-1 hash to the address and port
// (a text that is not a dotted IPv4 address binds 0.0.0.0), in place of any binding there.
// The certificate and its private key must be in place; when the new binding cannot be
// made the old one stays.
void bindSslCertificate(const char* address, std::uint16_t port, const std::vector<std::uint8_t>& hash);

// Removes the binding of the address and port, if there is one; the hash is not looked at.
void unbindSslCertificate(const char* address, std::uint16_t port, const std::vector<std::uint8_t>& hash);

// The store name of a pinned line: the certificate is a peer's (an agent's listener), known by
// its SHA-256 only; no key of it is here.
inline constexpr char pinned_store_name[] = "Pinned";

// Records that the address and port present the certificate with this SHA-256 fingerprint,
// in place of any binding there. Removed by unbindSslCertificate.
void pinSslCertificate(const char* address, std::uint16_t port, const std::vector<std::uint8_t>& fingerprint);

// The fingerprint pinned for the address and port (that address, then 0.0.0.0); empty when the
// port has no pinned line.
std::optional<std::vector<std::uint8_t>> findPinnedCertificate(const char* address, std::uint16_t port);

}  // namespace windows::http
