#include "vek/security/VekSecurity.hpp"

#include "vek/VekException.hpp"
#include "windows/crypto/CertificateStore.hpp"
#include "windows/crypto/CertificateUtils.hpp"
#include "windows/crypto/CryptoEncryption.hpp"
#include "windows/crypto/CryptoException.hpp"
#include "windows/crypto/CryptoStorageProvider.hpp"

#include <openssl/crypto.h>

namespace orv::vek::security {

std::string VekSecurity::decrypt(const config::VekConfig& config, const framework::memory::ByteBuffer& ciphertext)
{
    try {
        using windows::crypto::CertificateUtils;
        const windows::crypto::CertificateStore store(L"Root");
        const windows::crypto::CryptoStorageProvider provider;
        const std::optional<windows::crypto::Certificate> certificate =
            CertificateUtils::findCertificate(provider, store, config.getCertSubject(), config.getCertName());
        if (!certificate) {
            FRAMEWORK_THROW(VekSecurityNoPrivateKeyException("No valid orvanta certificate found in the Root store"));
        }
        framework::memory::ByteBuffer plain = windows::crypto::CryptoEncryption::decrypt(*certificate, ciphertext);
        std::string text(plain.begin(), plain.end());
        OPENSSL_cleanse(plain.data(), plain.size());
        return text;
    } catch (const windows::crypto::CryptoException&) {
        // One answer for every failure: which step refused tells a sender nothing.
        FRAMEWORK_THROW(VekSecurityException("Failed to decrypt the message", std::current_exception()));
    }
}

std::string decrypt_pin(const config::VekConfig& config, const web::json::value& pin)
{
    const std::string text = pin.as_string();
    if (config.run_mode != config::run_mode_t::server) {
        return text;
    }
    return VekSecurity::decrypt(config, framework::memory::ByteBuffer::fromBase64String(text));
}

}  // namespace orv::vek::security
