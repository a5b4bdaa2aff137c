#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace web::http::client {
class http_client_config;
}

// Trust in exactly one certificate: the service learns what an agent's port presents at its
// first TLS handshake with it and, from then on, its clients for that port accept that
// certificate and no other.
namespace orv::vek::rest {

// The SHA-256 of a certificate's DER bytes.
std::vector<std::uint8_t> certificate_fingerprint(const std::string& der);

// The DER bytes of the certificate that 127.0.0.1:port presents, read in a TLS handshake that
// checks nothing else and sends no request. Raises std::runtime_error when nothing answers TLS
// there within the time-out.
std::string fetch_presented_certificate(int port, std::chrono::milliseconds timeout);

// Makes the clients built with the configuration accept only a server whose own certificate
// has this fingerprint (chain, names and dates are not looked at: the pin is the trust).
void pin_certificate(web::http::client::http_client_config& config, std::vector<std::uint8_t> fingerprint);

}  // namespace orv::vek::rest
