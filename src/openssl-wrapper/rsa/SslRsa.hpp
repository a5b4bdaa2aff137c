#pragma once

#include "openssl-wrapper/hash/SslHash.hpp"
#include "openssl-wrapper/rsa/SslRsaPublicKey.hpp"

#include "framework/memory/ByteBuffer.hpp"

namespace openssl {

// Checks an RSASSA-PKCS1-v1_5 signature over a precomputed digest (the DigestInfo of
// `digest` wrapping `hash`). A signature that does not match gives false; a failure of the
// verification itself raises SecurityException.
bool verify_hash(RsaPublicKey& key, digest_t digest, const framework::memory::ByteBuffer& hash,
                 const framework::memory::ByteBuffer& signature);

}  // namespace openssl
