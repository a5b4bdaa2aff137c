#pragma once

#include "framework/memory/ByteBuffer.hpp"

namespace openssl {

// AES with a 16-byte key in ECB mode, no initialisation vector, no padding.
enum class aes_mode_t : int { aes_128_ecb = 0 };

// Decrypts whole 16-byte blocks. No padding is removed: the plaintext is exactly as long as
// the ciphertext, and a caller whose data was padded strips the padding itself. A key that
// is not 16 bytes, or data that is not a multiple of 16 bytes, raises SecurityException.
framework::memory::ByteBuffer decrypt(const framework::memory::ByteBuffer& key, aes_mode_t mode,
                                      const framework::memory::ByteBuffer& data);

}  // namespace openssl
