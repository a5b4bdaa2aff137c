/*
 * Decrypts a buffer with AES-128 in ECB mode in one pass: check the key, set up the context,
 * update, finalize, then trim the output. Failures raise SecurityException without OpenSSL's error
 * text.
 */
#include "openssl-wrapper/rsa/SslAes.hpp"

#include "openssl-wrapper/SecurityException.hpp"
#include "openssl-wrapper/SslHandles.hpp"

#include <openssl/evp.h>

#include <climits>

namespace openssl {
framework::memory::ByteBuffer decrypt(const framework::memory::ByteBuffer& key, aes_mode_t,
                                      const framework::memory::ByteBuffer& data)
{
    constexpr std::size_t key_length = 16;
    if (key.size() != key_length) {
        FRAMEWORK_THROW(SecurityException("The specified key length does not fit the required AES mode key length"));
    }
    const SslPtr<EVP_CIPHER_CTX> context(EVP_CIPHER_CTX_new());
    // ECB takes no initialisation vector, so this one does not affect the result.
    const unsigned char iv[key_length] = {};
    // Padding must be off before the first update; otherwise OpenSSL would hold back the last
    // block and check and strip its padding.
    if (!context || EVP_DecryptInit_ex(context.get(), EVP_aes_128_ecb(), nullptr, key.data(), iv) != 1 ||
        EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1) {
        FRAMEWORK_THROW(SecurityException("Failed to initialize the decryption"));
    }
    // EVP takes lengths as int, so the limit keeps both the input and the output size within its
    // range.
    if (data.size() > static_cast<std::size_t>(INT_MAX - 16)) {
        FRAMEWORK_THROW(SecurityException("Failed to update the decryption"));
    }
    // One block of room beyond the input, as EVP asks of its output buffers.
    framework::memory::ByteBuffer plain;
    plain.resize(data.size() + 16);
    int written = 0;
    static const unsigned char no_data = 0;
    if (EVP_DecryptUpdate(context.get(), plain.data(), &written, data.empty() ? &no_data : data.data(),
                          static_cast<int>(data.size())) != 1) {
        FRAMEWORK_THROW(SecurityException("Failed to update the decryption"));
    }
    int last = 0;
    // Fails on an incomplete block: of 20 bytes, the update decrypts 16 and the 4 left over are
    // rejected here.
    if (EVP_DecryptFinal_ex(context.get(), plain.data() + written, &last) != 1) {
        FRAMEWORK_THROW(SecurityException("Failed to finalise the decryption"));
    }
    // Drops the spare block: 32 bytes of input had 48 bytes of room.
    plain.resize(data.size());
    return plain;
}

}  // namespace openssl
