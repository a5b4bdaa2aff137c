/*
 * Verifies an RSA signature against a digest the caller has already computed. The public function
 * maps the digest choice to OpenSSL's description, and the internal one sets up a key context and
 * runs the check.
 */
#include "openssl-wrapper/rsa/SslRsa.hpp"

#include "openssl-wrapper/SslError.hpp"

#include <openssl/evp.h>
#include <openssl/rsa.h>

namespace openssl {
namespace {

bool verify_hash_internal(RsaPublicKey& key, const EVP_MD* digest, const std::uint8_t* hash, std::size_t hashLength,
                          const framework::memory::ByteBuffer& signature)
{
    const SslPtr<EVP_PKEY_CTX> context(EVP_PKEY_CTX_new(key.get(), nullptr));
    if (!context) {
        FRAMEWORK_THROW(openssl_failure("Failed to create a new signing context."));
    }
    // This has to come first: the padding and digest settings below apply to the operation it
    // starts.
    if (EVP_PKEY_verify_init(context.get()) <= 0) {
        FRAMEWORK_THROW(openssl_failure("Failed to initialize the verification context."));
    }
    if (EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) <= 0) {
        FRAMEWORK_THROW(openssl_failure("Failed to set the signing context padding."));
    }
    // Names the algorithm that produced the hash; the hash itself is not hashed again.
    if (EVP_PKEY_CTX_set_signature_md(context.get(), digest) <= 0) {
        FRAMEWORK_THROW(openssl_failure("Failed to set the signing context message digest."));
    }
    // 1 means a match, 0 a mismatch and a negative value an error, so only the last one throws.
    const int result = EVP_PKEY_verify(context.get(), signature.data(), signature.size(), hash, hashLength);
    if (result < 0) {
        FRAMEWORK_THROW(openssl_failure("Failed to verify the hash signature."));
    }
    return result == 1;
}

}  // namespace

// An unknown digest value throws in message_digest before any context is created.
bool verify_hash(RsaPublicKey& key, digest_t digest, const framework::memory::ByteBuffer& hash,
                 const framework::memory::ByteBuffer& signature)
{
    return verify_hash_internal(key, detail::message_digest(digest), hash.data(), hash.size(), signature);
}

}  // namespace openssl
