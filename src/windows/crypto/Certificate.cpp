/*
 * Owns one OpenSSL reference to an X.509 certificate, together with a shared handle to the store
 * it came from, and reads names, times, hash and encodings out of it. The reference is dropped
 * exactly once: moving empties the source, and duplicate raises the count for the second owner.
 * The reading methods raise CryptoException on an empty object. getHash builds on getEncoded, and
 * getIdentifier on getIssuerName, so a change to either of those changes the derived values too.
 */
#include "windows/crypto/Certificate.hpp"

#include "framework/logging/Log.hpp"
#include "windows/crypto/CryptoException.hpp"
#include "windows/crypto/OpenSsl.hpp"
#include "windows/crypto/X500Name.hpp"
#include "openssl-wrapper/MemoryBio.hpp"
#include "openssl-wrapper/SecurityException.hpp"
#include "openssl-wrapper/SslHandles.hpp"
#include "openssl-wrapper/hash/SslHash.hpp"

#include <openssl/pem.h>

#include <cctype>
#include <utility>

namespace windows::crypto {
namespace {

// Runs before the pointer is handed to OpenSSL, so an empty object gives a clear error.
void require(const Certificate& certificate)
{
    if (certificate.empty()) {
        FRAMEWORK_THROW(CryptoException("The certificate handle is empty.", ERROR_INVALID_HANDLE));
    }
}

std::time_t seconds_of(const ASN1_TIME* time)
{
    std::tm parts{};
    // OpenSSL takes a null time to mean the current time, so without the first test a missing date
    // would pass as "now".
    if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1) {
        FRAMEWORK_THROW(detail::openssl_error("The certificate has no valid time.", NTE_BAD_DATA));
    }
    // The parts are in UTC; mktime would read them as local time and shift the result by the
    // zone's offset.
    return timegm(&parts);
}

// Returns 0 to 15, or -1 for any other character. The cast to unsigned char is needed because
// tolower is undefined for negative values.
int hex_digit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

// The value of the leading hex digits of a pair of characters (or the last one); 0 without any.
std::uint8_t leading_hex_value(const std::string& pair)
{
    // "a7" gives 10 * 16 + 7 = 167, "7g" gives 7 and "g7" gives 0. Callers pass two characters at
    // most, so the value fits a byte.
    int value = 0;
    for (const char c : pair) {
        const int digit = hex_digit(c);
        if (digit < 0) {
            break;
        }
        value = value * 16 + digit;
    }
    return static_cast<std::uint8_t>(value);
}

}  // namespace

Certificate::Certificate(X509* certificate, std::shared_ptr<const detail::StoreHandle> store) noexcept
    : certificate_(certificate), store_(std::move(store))
{
}

Certificate::~Certificate()
{
    release();
}

Certificate::Certificate(Certificate&& other) noexcept
    : certificate_(std::exchange(other.certificate_, nullptr)), store_(std::move(other.store_))
{
}

Certificate& Certificate::operator=(Certificate&& other) noexcept
{
    // Without this test, assigning an object to itself would drop the reference it is about to
    // keep.
    if (this != &other) {
        release();
        certificate_ = std::exchange(other.certificate_, nullptr);
        store_ = std::move(other.store_);
    }
    return *this;
}

Certificate Certificate::duplicate() const
{
    if (certificate_ != nullptr) {
        // The new object drops a reference of its own later, so the count must rise first. An
        // empty object gives an empty duplicate.
        X509_up_ref(certificate_);
    }
    return Certificate(certificate_, store_);
}

// The pointer is cleared as it is freed and X509_free accepts null, so a repeated call, or the
// destructor after it, does nothing.
void Certificate::release() noexcept
{
    // Dropping a reference cannot fail here; the store handle goes with the last one.
    X509_free(std::exchange(certificate_, nullptr));
    store_.reset();
}

std::vector<std::uint8_t> Certificate::getHash() const
{
    if (certificate_ == nullptr) {
        FRAMEWORK_THROW(CryptoException("Failed to get the certificate hash.", ERROR_INVALID_HANDLE));
    }
    // The hash covers the whole DER encoding, signature included. CertificateStore names its files
    // by it.
    const framework::memory::ByteBuffer hash = openssl::hash(openssl::digest_t::sha1, getEncoded());
    return std::vector<std::uint8_t>(hash.begin(), hash.end());
}

std::vector<std::uint8_t> Certificate::getIdentifier() const
{
    // Also rejects an empty object, so the serial number below is read from a valid pointer.
    const std::wstring issuer = getIssuerName();
    // Takes everything after the first "L=" up to the end of the issuer text.
    if (const std::size_t at = issuer.find(L"L="); at != std::wstring::npos) {
        std::string narrow;
        for (const wchar_t c : issuer.substr(at + 2)) {
            narrow += static_cast<char>(c);
        }
        std::vector<std::uint8_t> bytes;
        // "0a1f" gives the bytes 0a 1f; with an odd length the last digit stands alone, so "abc"
        // gives ab 0c.
        for (std::size_t index = 0; index < narrow.size(); index += 2) {
            bytes.push_back(leading_hex_value(narrow.substr(index, 2)));
        }
        return bytes;
    }
    // The DER content of the serial number, most significant byte first.
    const ASN1_INTEGER* serial = X509_get0_serialNumber(certificate_);
    const unsigned char* data = ASN1_STRING_get0_data(serial);
    std::vector<std::uint8_t> bytes(data, data + ASN1_STRING_length(serial));
    // DER integers are signed, so a positive number whose top bit is set carries a leading zero
    // byte: 9c becomes 00 9c. OpenSSL's stored value leaves that byte out.
    if (!bytes.empty() && (bytes.front() & 0x80) != 0) {
        bytes.insert(bytes.begin(), 0x00);
    }
    return bytes;
}

framework::memory::ByteBuffer Certificate::getEncoded() const
{
    require(*this);
    unsigned char* der = nullptr;
    // With a null output pointer OpenSSL allocates the buffer itself. The owner below frees it,
    // even if making the copy throws.
    const int length = i2d_X509(certificate_, &der);
    if (length < 0) {
        FRAMEWORK_THROW(detail::openssl_error("Failed to encode the certificate.", NTE_BAD_DATA));
    }
    const openssl::SslPtr<unsigned char> owned(der);
    return framework::memory::ByteBuffer(der, static_cast<std::size_t>(length));
}

std::wstring Certificate::getIssuerName() const
{
    require(*this);
    return framework::logging::from_utf8(detail::x500_name_text(X509_get_issuer_name(certificate_)));
}

// CertificateUtils::isSubject compares this text, separators included, so a change in its format
// changes which certificates are removed.
std::wstring Certificate::getSubjectName() const
{
    require(*this);
    return framework::logging::from_utf8(detail::x500_name_text(X509_get_subject_name(certificate_)));
}

std::time_t Certificate::getNotBefore() const
{
    require(*this);
    return seconds_of(X509_get0_notBefore(certificate_));
}

std::time_t Certificate::getNotAfter() const
{
    require(*this);
    return seconds_of(X509_get0_notAfter(certificate_));
}

std::string Certificate::toPem() const
{
    require(*this);
    try {
        const framework::memory::ByteBuffer pem = openssl::write_to_bio(
            [this](BIO* bio) { return PEM_write_bio_X509(bio, certificate_); }, "Failed to encode the certificate.");
        return std::string(pem.begin(), pem.end());
    } catch (const openssl::SecurityException&) {
        // Translated so that callers have to handle CryptoException only.
        FRAMEWORK_THROW(CryptoException("Failed to encode the certificate.", NTE_BAD_DATA));
    }
}

}  // namespace windows::crypto
