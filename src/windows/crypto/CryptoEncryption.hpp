#pragma once

#include "framework/memory/ByteBuffer.hpp"
#include "windows/crypto/Certificate.hpp"

namespace windows::crypto {

class CryptoEncryption {
public:
    // Decrypts one RSAES-PKCS1-v1_5 block with the private key of the certificate, found in
    // the key storage by its public key. The caller wipes the result when it holds a secret.
    static framework::memory::ByteBuffer decrypt(const Certificate& certificate,
                                                 const framework::memory::ByteBuffer& data);
};

}  // namespace windows::crypto
