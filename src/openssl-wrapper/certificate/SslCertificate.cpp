/*
 * Parses a DER certificate once into an owned X509 object and answers queries from that object.
 * The constructor throws when parsing fails, so a constructed certificate holds a non-null
 * pointer, and the methods rely on that. Moving a certificate away leaves null behind, so a
 * moved-from object must not be queried. OpenSSL failures become SecurityException through
 * openssl_failure, and the results are handed out as byte buffers, a fixed-size array or an owned
 * key.
 */
#include "openssl-wrapper/certificate/SslCertificate.hpp"

#include "openssl-wrapper/MemoryBio.hpp"
#include "openssl-wrapper/SslError.hpp"

#include <openssl/asn1.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

namespace openssl {

Certificate::Certificate(const framework::memory::ByteBuffer& der)
{
    const BioPtr bio = read_bio(der);
    // The BIO is needed just for this call; the parsed object does not refer to it afterwards.
    certificate_.reset(d2i_X509_bio(bio.get(), nullptr));
    if (!certificate_) {
        FRAMEWORK_THROW(openssl_failure("Failed to load the DER encoded certificate."));
    }
}

EvpPkeyPtr Certificate::publicKey()
{
    // X509_get_pubkey gives its caller a reference of its own, so the key stays valid after the
    // certificate is gone.
    EvpPkeyPtr key(X509_get_pubkey(certificate_.get()));
    if (!key) {
        FRAMEWORK_THROW(openssl_failure("Failed to extract the public key from the certificate."));
    }
    return key;
}

framework::memory::ByteBuffer Certificate::issuerName() const
{
    const X509_NAME* issuer = X509_get_issuer_name(certificate_.get());
    const unsigned char* der = nullptr;
    std::size_t length = 0;
    // A get0 function lends its result: der points into memory owned by the name, so it is not
    // freed here.
    if (issuer == nullptr || X509_NAME_get0_der(const_cast<X509_NAME*>(issuer), &der, &length) != 1) {
        FRAMEWORK_THROW(openssl_failure("Failed to get the certificate issuer name."));
    }
    return framework::memory::ByteBuffer(der, length);
}

framework::memory::ByteBuffer Certificate::serialNumber() const
{
    const char* failure = "Failed to get the certificate serial number.";
    const ASN1_INTEGER* serial = X509_get0_serialNumber(certificate_.get());
    if (serial == nullptr) {
        FRAMEWORK_THROW(openssl_failure(failure));
    }
    // The DER encoding of the INTEGER, whose content octets follow the tag and length.
    const int encodedLength = i2d_ASN1_INTEGER(serial, nullptr);
    // The call with a null output only measures; zero or a negative length means the encoding
    // failed.
    if (encodedLength <= 0) {
        FRAMEWORK_THROW(openssl_failure(failure));
    }
    framework::memory::ByteBuffer encoded;
    encoded.resize(static_cast<std::size_t>(encodedLength));
    // i2d_ASN1_INTEGER moves the pointer it is given past the bytes it wrote, so it gets a
    // separate variable.
    unsigned char* out = encoded.data();
    if (i2d_ASN1_INTEGER(serial, &out) != encodedLength) {
        FRAMEWORK_THROW(openssl_failure(failure));
    }
    const unsigned char* content = encoded.data();
    long contentLength = 0;
    int tag = 0;
    int objectClass = 0;
    // Moves content past the tag and length and sets contentLength; bit 0x80 of the result signals
    // an error. Serial number 128 is encoded as 02 02 00 80, which leaves content at 00 80 with
    // length 2.
    if ((ASN1_get_object(&content, &contentLength, &tag, &objectClass, encodedLength) & 0x80) != 0 ||
        tag != V_ASN1_INTEGER) {
        FRAMEWORK_THROW(openssl_failure(failure));
    }
    return framework::memory::ByteBuffer(content, static_cast<std::size_t>(contentLength));
}

template <digest_t D>
digest_bytes_t<D> Certificate::fingerprint(digest_tag_t<D>) const
{
    digest_bytes_t<D> result{};
    unsigned int length = 0;
    // The array is sized by D, 32 bytes for sha256, and the written length must match it exactly.
    if (X509_digest(certificate_.get(), detail::message_digest(D), result.data(), &length) != 1 ||
        length != result.size()) {
        FRAMEWORK_THROW(openssl_failure("Failed to calculate the fingerprint of the certificate."));
    }
    return result;
}

// The template body is visible only in this source file, so a digest used elsewhere needs its
// instantiation here.
template digest_bytes_t<digest_t::sha256> Certificate::fingerprint<digest_t::sha256>(
    digest_tag_t<digest_t::sha256>) const;

framework::memory::ByteBuffer Certificate::serialize(const Certificate& certificate, Der)
{
    return write_to_bio([&](BIO* bio) { return i2d_X509_bio(bio, certificate.certificate_.get()); },
                                "Failed to save the certificate as a DER encoded buffer.");
}

}  // namespace openssl
