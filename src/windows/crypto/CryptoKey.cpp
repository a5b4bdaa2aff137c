/*
 * Owns one OpenSSL private key and does the work that needs it: signing a loopback certificate,
 * comparing itself with a certificate's public key and exporting itself as PEM. The helpers build
 * the certificate's parts and report failure as null or false, which the methods turn into
 * exceptions that carry OpenSSL's error. Ownership is single: moving empties the source, and an
 * emptied key is refused by the signing and the export and matches no certificate.
 */
#include "windows/crypto/CryptoKey.hpp"

#include "framework/logging/Log.hpp"
#include "windows/crypto/CryptoException.hpp"
#include "windows/crypto/OpenSsl.hpp"
#include "windows/crypto/X500Name.hpp"
#include "openssl-wrapper/SslHandles.hpp"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <array>
#include <ctime>
#include <utility>

namespace windows::crypto {
namespace {

using openssl::SslPtr;

constexpr const char* loopback_host_name = "localhost";
constexpr std::array<unsigned char, 4> loopback_address{127, 0, 0, 1};

[[noreturn]] void fail(const char* message, std::int32_t code)
{
    FRAMEWORK_THROW(detail::openssl_error(message, code));
}

// A string of the given type holding the bytes, or null.
SslPtr<ASN1_STRING> make_string(SslPtr<ASN1_STRING> string, const void* data, int length)
{
    // OpenSSL copies the bytes, so the source need not outlive the string. A length of -1 means up
    // to the terminating zero.
    if (string && ASN1_STRING_set(string.get(), data, length) != 1) {
        return nullptr;
    }
    return string;
}

// Appends a name holding `value` (null fails).
bool push_name(GENERAL_NAMES* names, int type, SslPtr<ASN1_STRING> value)
{
    SslPtr<GENERAL_NAME> name(value ? GENERAL_NAME_new() : nullptr);
    if (!name) {
        return false;
    }
    // The name takes over the value, hence the release(); from here freeing the name frees both.
    GENERAL_NAME_set0_value(name.get(), type, value.release());
    // The push returns the new count, 0 on failure. Only after a success does the list own the
    // name, so releasing it earlier would leak it.
    if (sk_GENERAL_NAME_push(names, name.get()) == 0) {
        return false;
    }
    name.release();
    return true;
}

// The subject alternative names, critical: the loopback host name, then the IPv4 loopback address.
SslPtr<X509_EXTENSION> loopback_alternative_names()
{
    const SslPtr<GENERAL_NAMES> names(GENERAL_NAMES_new());
    SslPtr<ASN1_STRING> host = make_string(SslPtr<ASN1_STRING>(ASN1_IA5STRING_new()), loopback_host_name, -1);
    SslPtr<ASN1_STRING> address =
        make_string(SslPtr<ASN1_STRING>(ASN1_OCTET_STRING_new()), loopback_address.data(), loopback_address.size());
    if (!names || !push_name(names.get(), GEN_DNS, std::move(host)) ||
        !push_name(names.get(), GEN_IPADD, std::move(address))) {
        return nullptr;
    }
    // The extension holds its own encoding of the names, so the list can be freed on return.
    return SslPtr<X509_EXTENSION>(X509V3_EXT_i2d(NID_subject_alt_name, 1, names.get()));
}

// A positive random serial of 16 bytes, as the platform makes them.
bool set_random_serial(X509* certificate)
{
    std::array<unsigned char, 16> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        return false;
    }
    // Clearing the top bit keeps the number positive, and setting the lowest bit keeps the first
    // byte from being zero, so the length stays 16 bytes: 0x80 becomes 0x01, 0xFE becomes 0x7F.
    bytes[0] = static_cast<unsigned char>((bytes[0] & 0x7F) | 0x01);
    SslPtr<BIGNUM> number(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
    return number && BN_to_ASN1_INTEGER(number.get(), X509_get_serialNumber(certificate)) != nullptr;
}

// From now to the same instant one calendar year later.
bool set_validity(X509* certificate)
{
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    // timegm normalises a date that does not exist: 29 February 2028 gives 29 February 2029, which
    // becomes 1 March 2029. Both conversions use UTC, so the local time zone plays no part.
    parts.tm_year += 1;
    const std::time_t end = timegm(&parts);
    return ASN1_TIME_set(X509_getm_notBefore(certificate), now) != nullptr &&
           ASN1_TIME_set(X509_getm_notAfter(certificate), end) != nullptr;
}

}  // namespace

CryptoKey::CryptoKey(EVP_PKEY* key, std::filesystem::path file) noexcept : key_(key), file_(std::move(file)) {}

CryptoKey::~CryptoKey()
{
    release();
}

// The source is left with a null key, so its destructor frees nothing.
CryptoKey::CryptoKey(CryptoKey&& other) noexcept
    : key_(std::exchange(other.key_, nullptr)), file_(std::move(other.file_))
{
}

CryptoKey& CryptoKey::operator=(CryptoKey&& other) noexcept
{
    // Without this check a self-assignment would free the key it is about to keep.
    if (this != &other) {
        release();
        key_ = std::exchange(other.key_, nullptr);
        file_ = std::move(other.file_);
    }
    return *this;
}

// The pointer is cleared before the free, so a second call does nothing. The file on disk and its
// path stay as they are.
void CryptoKey::release() noexcept
{
    // Freeing wipes the private numbers; it cannot fail.
    EVP_PKEY_free(std::exchange(key_, nullptr));
}

Certificate CryptoKey::createSelfSignedCertificate(const wchar_t* subject) const
{
    if (key_ == nullptr) {
        fail("Failed to create a self signed certificate.", ERROR_INVALID_HANDLE);
    }
    // A null subject is parsed as an empty string.
    const SslPtr<X509_NAME> name =
        detail::parse_x500_name(framework::logging::to_utf8(subject ? subject : L""));
    if (!name) {
        fail("Failed to convert the string to a x509 string.", CRYPT_E_INVALID_X500_STRING);
    }
    const SslPtr<X509_EXTENSION> alternativeNames = loopback_alternative_names();
    if (!alternativeNames) {
        fail("Failed to encode the SAN.", NTE_BAD_DATA);
    }
    SslPtr<X509> certificate(X509_new());
    // The chain stops at the first failure. Signing comes last because the signature covers the
    // fields set before it; it returns the signature's length, hence the test for more than 0.
    // Subject and issuer get the same name, as a self-signed certificate needs.
    const bool made = certificate && X509_set_version(certificate.get(), X509_VERSION_3) == 1 &&
                      set_random_serial(certificate.get()) && set_validity(certificate.get()) &&
                      X509_set_subject_name(certificate.get(), name.get()) == 1 &&
                      X509_set_issuer_name(certificate.get(), name.get()) == 1 &&
                      X509_set_pubkey(certificate.get(), key_) == 1 &&
                      X509_add_ext(certificate.get(), alternativeNames.get(), -1) == 1 &&
                      X509_sign(certificate.get(), key_, EVP_sha512()) > 0;
    if (!made) {
        fail("Failed to create a self signed certificate.", NTE_BAD_DATA);
    }
    return Certificate(certificate.release(), nullptr);
}

bool CryptoKey::belongsTo(const Certificate& certificate) const
{
    // The public key is borrowed from the certificate and must not be freed here.
    const EVP_PKEY* publicKey = certificate.empty() ? nullptr : X509_get0_pubkey(certificate.native());
    // Only 1 means equal: 0 is a different key, and negative results stand for keys that cannot be
    // compared.
    const bool equal = key_ != nullptr && publicKey != nullptr && EVP_PKEY_eq(key_, publicKey) == 1;
    // A comparison may leave errors queued, which a later openssl_error() would report as the
    // cause of something else.
    ERR_clear_error();
    return equal;
}

std::string CryptoKey::privateKeyPem() const
{
    // The secure-heap buffer is wiped when it is freed.
    const openssl::BioPtr bio(BIO_new(BIO_s_secmem()));
    // Without a cipher the PEM text is written unencrypted.
    if (key_ == nullptr || !bio ||
        PEM_write_bio_PrivateKey(bio.get(), key_, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        fail("Failed to export the RSA key.", NTE_BAD_DATA);
    }
    // The pointer leads into the BIO's own memory, so the text is copied out before the BIO is
    // freed.
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(length));
}

}  // namespace windows::crypto
