/*
 * Decrypts values that were encrypted for the service certificate, PINs above all. decrypt_pin
 * chooses by run mode: outside the server mode it hands the string back, in it the string is
 * decoded from Base64 and passed to VekSecurity::decrypt. That method looks the certificate up
 * anew on each call and keeps no state between calls.
 */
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
        // The certificate is declared after the store and the provider, so it is released before
        // them.
        const windows::crypto::CertificateStore store(L"Root");
        const windows::crypto::CryptoStorageProvider provider;
        const std::optional<windows::crypto::Certificate> certificate =
            CertificateUtils::findCertificate(provider, store, config.getCertSubject(), config.getCertName());
        if (!certificate) {
            FRAMEWORK_THROW(VekSecurityNoPrivateKeyException("No valid orvanta certificate found in the Root store"));
        }
        framework::memory::ByteBuffer plain = windows::crypto::CryptoEncryption::decrypt(*certificate, ciphertext);
        std::string text(plain.begin(), plain.end());
        // text has its own copy by now; without the wipe the secret would stay in the memory that
        // plain frees.
        OPENSSL_cleanse(plain.data(), plain.size());
        return text;
    } catch (const windows::crypto::CryptoException&) {
        // One answer for every failure: which step refused tells a sender nothing.
        FRAMEWORK_THROW(VekSecurityException("Failed to decrypt the message", std::current_exception()));
    }
}

std::string decrypt_pin(const config::VekConfig& config, const web::json::value& pin)
{
    if (config.run_mode != config::run_mode_t::server) {
        return pin.as_string();
    }
    // Declared outside the try block so that the handler covers the decoding alone and errors of
    // the decryption pass through unchanged.
    framework::memory::ByteBuffer ciphertext;
    try {
        ciphertext = framework::memory::ByteBuffer::fromBase64String(pin.as_string());
    } catch (const framework::memory::InvalidBase64StringException& e) {
        // The decoder tags its error with the text, which may be a clear PIN: the answer and
        // the log get the message alone.
        FRAMEWORK_THROW(framework::memory::InvalidBase64StringException(e.what()));
    }
    return VekSecurity::decrypt(config, ciphertext);
}

}  // namespace orv::vek::security
