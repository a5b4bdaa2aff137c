#pragma once

#include "openssl-wrapper/Encoding.hpp"
#include "openssl-wrapper/SslHandles.hpp"

#include "framework/memory/ByteBuffer.hpp"

#include <string>

namespace openssl {

// An RSA public key (the administration server's keys). Copies are independent copies of
// the public part; a moved-from key holds nothing.
class RsaPublicKey {
public:
    // Takes ownership; anything but an RSA key raises "The key is not a RSA key.".
    explicit RsaPublicKey(EvpPkeyPtr key);
    // A DER SubjectPublicKeyInfo holding an RSA key; bytes after it are ignored.
    RsaPublicKey(const framework::memory::ByteBuffer& der, Der);
    // The first PEM block labelled "PUBLIC KEY" (text before it is skipped).
    RsaPublicKey(const framework::memory::ByteBuffer& pem, Pem);

    RsaPublicKey(const RsaPublicKey& other);
    RsaPublicKey& operator=(const RsaPublicKey& other);
    RsaPublicKey(RsaPublicKey&&) noexcept = default;
    RsaPublicKey& operator=(RsaPublicKey&&) noexcept = default;
    ~RsaPublicKey() = default;

    static std::string serialize(const RsaPublicKey& key, Pem);
    static framework::memory::ByteBuffer serialize(const RsaPublicKey& key, Der);

    EVP_PKEY* get() const { return key_.get(); }

private:
    EvpPkeyPtr key_;
};

// An independent copy, as the copy constructor makes.
inline RsaPublicKey clone(const RsaPublicKey& key)
{
    return RsaPublicKey(key);
}

}  // namespace openssl
