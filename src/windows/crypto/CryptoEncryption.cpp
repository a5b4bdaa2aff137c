/*
 * Decrypts one RSA block with the private key that belongs to a certificate. The key is looked up
 * in the key storage first, then the input length is checked against it, and only then does
 * OpenSSL run, once to size the buffer and once to fill it. Failures leave as CryptoException: one
 * status for a key that cannot be had, others for unusable input and for a failed decryption.
 */
#include "windows/crypto/CryptoEncryption.hpp"

#include "windows/crypto/CryptoException.hpp"
#include "windows/crypto/CryptoStorageProvider.hpp"
#include "windows/crypto/OpenSsl.hpp"
#include "openssl-wrapper/SslHandles.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

namespace windows::crypto {
namespace {

[[noreturn]] void decryption_failed(std::int32_t status)
{
    FRAMEWORK_THROW(detail::openssl_error("Failed to decrypt the encryted data.", status));
}

}  // namespace

framework::memory::ByteBuffer CryptoEncryption::decrypt(const Certificate& certificate,
                                                        const framework::memory::ByteBuffer& data)
{
    std::optional<CryptoKey> key;
    try {
        key = CryptoStorageProvider().findKey(certificate);
    } catch (const CryptoException&) {
        // Thrown inside the handler, so the lookup's own exception goes along nested.
        FRAMEWORK_THROW(CryptoException("Failed to acquire the certificate private key.", CRYPT_E_NO_KEY_PROPERTY));
    }
    if (!key) {
        FRAMEWORK_THROW(CryptoException("Failed to acquire the certificate private key.", CRYPT_E_NO_KEY_PROPERTY));
    }

    // An RSA block is as long as the modulus: a 2048-bit key takes exactly 256 bytes.
    if (data.size() != static_cast<std::size_t>(EVP_PKEY_get_size(key->native()))) {
        decryption_failed(NTE_INVALID_PARAMETER);
    }
    const openssl::SslPtr<EVP_PKEY_CTX> context(EVP_PKEY_CTX_new_from_pkey(nullptr, key->native(), nullptr));
    std::size_t length = 0;
    // The order matters: padding can be set only after the init, and the null output asks for the
    // size alone.
    if (!context || EVP_PKEY_decrypt_init(context.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) != 1 ||
        EVP_PKEY_decrypt(context.get(), nullptr, &length, data.data(), data.size()) != 1) {
        decryption_failed(NTE_INVALID_PARAMETER);
    }
    framework::memory::ByteBuffer plain;
    plain.resize(length);
    if (EVP_PKEY_decrypt(context.get(), plain.data(), &length, data.data(), data.size()) != 1) {
        // A failed call may have left partial plaintext in the buffer.
        OPENSSL_cleanse(plain.data(), plain.size());
        decryption_failed(NTE_BAD_DATA);
    }
    // The first call gives only an upper bound: the plaintext is as long as the second says.
    OPENSSL_cleanse(plain.data() + length, plain.size() - length);
    plain.resize(length);
    return plain;
}

}  // namespace windows::crypto
