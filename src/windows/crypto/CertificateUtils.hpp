#pragma once

#include "windows/crypto/Certificate.hpp"
#include "windows/crypto/CertificateStore.hpp"
#include "windows/crypto/CryptoStorageProvider.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace windows::crypto {

class CertificateUtils {
public:
    // The first certificate of the store whose subject contains `subject`, that belongs to the
    // key `keyName` and is valid now with more than 7 days left; empty without that key.
    static std::optional<Certificate> findCertificate(const CryptoStorageProvider& provider,
                                                      const CertificateStore& store, const std::wstring& subject,
                                                      const std::wstring& keyName);

    // Deletes the key `keyName`, then every certificate whose subject is `subject`, alone or
    // followed by the ", L=" identifier that renewed certificates carry.
    static void removeOldCertificateData(const CryptoStorageProvider& provider, const CertificateStore& store,
                                         const std::wstring& subject, const std::wstring& keyName);

    // Deletes every certificate whose subject is `subject` in the sense above, except `keep`.
    static void removeCertificates(const CertificateStore& store, const std::wstring& subject,
                                   const Certificate* keep = nullptr);

    // Whether a certificate's subject text names `subject` in the sense above.
    static bool isSubject(const std::wstring& certificateSubject, const std::wstring& subject);
};

// Two lower-case hex digits per byte, no separator.
std::string to_hex_string(const std::vector<std::uint8_t>& bytes);

}  // namespace windows::crypto
