#pragma once

#include "windows/crypto/Certificate.hpp"
#include "windows/crypto/CryptoKey.hpp"

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace orv::test {

// What a certificate made by the tests looks like; validity in seconds from now.
struct CertificateFields {
    std::string subject = "C=BE, O=Meridel, OU=Product Development, CN=orvanta";
    std::vector<std::uint8_t> serial{0x01, 0x02};
    std::time_t validFrom = -60;
    std::time_t validUntil = 365 * 24 * 3600;
};

// A self-signed certificate of `key` (outside any store), made with OpenSSL alone.
windows::crypto::Certificate makeCertificate(const windows::crypto::CryptoKey& key, const CertificateFields& fields);

// A fresh 2048-bit RSA key that is not in the key storage.
windows::crypto::CryptoKey makeLooseKey();

}  // namespace orv::test
