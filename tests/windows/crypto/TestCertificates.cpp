#include "TestCertificates.hpp"

#include "support/TestCrypto.hpp"

#include <openssl/bn.h>
#include <openssl/x509.h>

#include <stdexcept>

namespace orv::test {

windows::crypto::Certificate makeCertificate(const windows::crypto::CryptoKey& key, const CertificateFields& fields)
{
    X509* certificate = X509_new();
    X509_NAME* name = X509_NAME_new();
    const std::string text = fields.subject;
    // "K=V, K=V": enough for the names of these tests.
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(", ", start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string pair = text.substr(start, end - start);
        const std::size_t equals = pair.find('=');
        X509_NAME_add_entry_by_txt(name, pair.substr(0, equals).c_str(), MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(pair.c_str() + equals + 1), -1, -1, 0);
        start = end + 2;
    }
    BIGNUM* serial = BN_bin2bn(fields.serial.data(), static_cast<int>(fields.serial.size()), nullptr);
    BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(certificate));
    BN_free(serial);
    const std::time_t now = std::time(nullptr);
    X509_set_version(certificate, X509_VERSION_3);
    ASN1_TIME_set(X509_getm_notBefore(certificate), now + fields.validFrom);
    ASN1_TIME_set(X509_getm_notAfter(certificate), now + fields.validUntil);
    X509_set_subject_name(certificate, name);
    X509_set_issuer_name(certificate, name);
    X509_NAME_free(name);
    X509_set_pubkey(certificate, key.native());
    if (X509_sign(certificate, key.native(), EVP_sha256()) <= 0) {
        X509_free(certificate);
        throw std::runtime_error("makeCertificate: signing failed");
    }
    return windows::crypto::Certificate(certificate, nullptr);
}

windows::crypto::CryptoKey makeLooseKey()
{
    return windows::crypto::CryptoKey(generateRsaKey().release(), {});
}

}  // namespace orv::test
