/*
 * Picks the certificate that is still usable for a named key, and clears out old keys and
 * certificates of a subject. Both tasks start from the store's broad subject search and then
 * narrow it: the first by validity and key, the second by isSubject, which decides what may be
 * deleted.
 */
#include "windows/crypto/CertificateUtils.hpp"

#include "framework/logging/Log.hpp"

#include <ctime>

namespace windows::crypto {
namespace {

constexpr std::time_t renewal_margin_seconds = 7 * 24 * 60 * 60;

}  // namespace

std::optional<Certificate> CertificateUtils::findCertificate(const CryptoStorageProvider& provider,
                                                             const CertificateStore& store,
                                                             const std::wstring& subject,
                                                             const std::wstring& keyName)
{
    if (!provider.hasKey(keyName.c_str())) {
        return std::nullopt;
    }
    const CryptoKey key = provider.openKey(keyName.c_str());
    const std::time_t now = std::time(nullptr);
    for (Certificate& certificate : store.findCertificates(subject)) {
        // A certificate of another key would leave the service without its private key.
        if (certificate.getNotBefore() <= now && now < certificate.getNotAfter() - renewal_margin_seconds &&
            key.belongsTo(certificate)) {
            return std::move(certificate);
        }
    }
    return std::nullopt;
}

bool CertificateUtils::isSubject(const std::wstring& certificateSubject, const std::wstring& subject)
{
    if (certificateSubject == subject) {
        return true;
    }
    // For the subject "CN=a" this accepts "CN=a, L=0f". It refuses "CN=ab", "CN=a, L=" with no
    // digits, and "CN=a, L=0f, O=x", where other text follows the digits.
    const std::wstring identified = subject + L", L=";
    return certificateSubject.size() > identified.size() && certificateSubject.compare(0, identified.size(), identified) == 0 &&
           certificateSubject.find_first_not_of(L"0123456789abcdefABCDEF", identified.size()) == std::wstring::npos;
}

void CertificateUtils::removeOldCertificateData(const CryptoStorageProvider& provider, const CertificateStore& store,
                                                const std::wstring& subject, const std::wstring& keyName)
{
    using framework::logging::channel_framework;
    using framework::logging::info;
    // A missing key is no error: the certificates are removed either way.
    if (provider.hasKey(keyName.c_str())) {
        FRAMEWORK_LOG(channel_framework, info, "Removing old VEK certificate key " << keyName);
        provider.deleteKey(keyName.c_str());
    }
    removeCertificates(store, subject);
}

void CertificateUtils::removeCertificates(const CertificateStore& store, const std::wstring& subject,
                                          const Certificate* keep)
{
    using framework::logging::channel_framework;
    using framework::logging::info;
    // The certificate to keep is recognised by hash, so it may be a separate reference or come
    // from another store object.
    const std::vector<std::uint8_t> kept = keep != nullptr ? keep->getHash() : std::vector<std::uint8_t>();
    // Only the named subject: another certificate whose subject merely contains the text
    // (another product's, a user's) stays in the store.
    for (const Certificate& certificate : store.findCertificates(subject)) {
        if (!isSubject(certificate.getSubjectName(), subject)) {
            continue;
        }
        const std::vector<std::uint8_t> hash = certificate.getHash();
        if (keep != nullptr && hash == kept) {
            continue;
        }
        FRAMEWORK_LOG(channel_framework, info, "Removing old VEK certificate (hash = " << to_hex_string(hash) << ")");
        // The list was complete, and its lock released, before the loop began, so deleting here
        // neither disturbs the iteration nor waits on that lock. The certificates come from this
        // same store object, as deleteCertificate demands.
        store.deleteCertificate(certificate);
    }
}

std::string to_hex_string(const std::vector<std::uint8_t>& bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) {
        // The high half comes first: a7 gives "a", then "7". The store's index accepts lower-case
        // digits only, so the case must not change.
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

}  // namespace windows::crypto
