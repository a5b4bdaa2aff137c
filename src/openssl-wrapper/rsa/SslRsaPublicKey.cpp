/*
 * Loads, copies and writes RSA public keys held in an EVP_PKEY. The constructors shown here either
 * take over a key object or decode DER or PEM bytes through a memory BIO, and both ways check with
 * is_rsa that the key is an RSA key. Copying goes through public_copy, which builds a separate key
 * object rather than sharing the source's. Writing goes through write_to_bio and gives the
 * SubjectPublicKeyInfo form that the loaders read.
 */
#include "openssl-wrapper/rsa/SslRsaPublicKey.hpp"

#include "openssl-wrapper/MemoryBio.hpp"
#include "openssl-wrapper/SslError.hpp"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstring>
#include <utility>

namespace openssl {

namespace {

// A key restricted to PSS has the type name "RSA-PSS" in OpenSSL and does not count as RSA here.
bool is_rsa(const EVP_PKEY* key)
{
    return key != nullptr && EVP_PKEY_is_a(key, "RSA") == 1;
}

// An RSA key decoded from a memory BIO by `read`; a failure, or a key of another type, raises
// `failure`.
template <class Read>
EvpPkeyPtr load_rsa_key(const framework::memory::ByteBuffer& bytes, Read read, const char* failure)
{
    const BioPtr bio = read_bio(bytes);
    // Takes ownership at once, so a key of another type is freed when the check below throws.
    EvpPkeyPtr key(read(bio.get()));
    if (!is_rsa(key.get())) {
        FRAMEWORK_THROW(openssl_failure(failure));
    }
    return key;
}

// The first PEM block labelled "PUBLIC KEY", decoded as a SubjectPublicKeyInfo. OpenSSL's own
// PEM reader also takes other key blocks (PKCS#1 "RSA PUBLIC KEY"), which are not accepted here.
EVP_PKEY* read_public_key_block(BIO* bio)
{
    // Each pass reads the next PEM block, so blocks with other labels, such as a certificate in
    // front of the key, are skipped.
    for (;;) {
        char* name = nullptr;
        char* header = nullptr;
        unsigned char* data = nullptr;
        long length = 0;
        const bool read = PEM_read_bio(bio, &name, &header, &data, &length) == 1;
        // The three buffers get owners before any return, so they are freed on each pass, whether
        // the block is used, skipped or could not be read.
        const SslPtr<char> ownedName(name);
        const SslPtr<char> ownedHeader(header);
        const SslPtr<unsigned char> ownedData(data);
        if (!read) {
            // The end of the input also arrives here, as a failed read; load_rsa_key turns the
            // null into its exception.
            return nullptr;
        }
        if (std::strcmp(name, PEM_STRING_PUBLIC) == 0) {
            // d2i_PUBKEY moves the pointer it is given, so it works on a copy.
            const unsigned char* cursor = data;
            return d2i_PUBKEY(nullptr, &cursor, length);
        }
    }
}

// A new key object holding only the public part (modulus and exponent) of `source`.
EvpPkeyPtr public_copy(const EVP_PKEY* source)
{
    const char* failure = "Failed to clone the RSA public key.";
    OSSL_PARAM* exported = nullptr;
    // Selecting the public key leaves a private part in the source out of the export. A null
    // source raises the same failure.
    if (source == nullptr || EVP_PKEY_todata(source, EVP_PKEY_PUBLIC_KEY, &exported) != 1) {
        FRAMEWORK_THROW(openssl_failure(failure));
    }
    // The exported array belongs to the caller and must last until EVP_PKEY_fromdata has read it.
    const SslPtr<OSSL_PARAM> params(exported);
    const SslPtr<EVP_PKEY_CTX> context(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    if (!context || EVP_PKEY_fromdata_init(context.get()) != 1) {
        FRAMEWORK_THROW(openssl_failure(failure));
    }
    EVP_PKEY* copy = nullptr;
    if (EVP_PKEY_fromdata(context.get(), &copy, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
        FRAMEWORK_THROW(openssl_failure(failure));
    }
    return EvpPkeyPtr(copy);
}

}  // namespace

RsaPublicKey::RsaPublicKey(EvpPkeyPtr key) : key_(std::move(key))
{
    // A null key fails this test as well, so a constructed object holds a key.
    if (!is_rsa(key_.get())) {
        FRAMEWORK_THROW(SecurityException("The key is not a RSA key."));
    }
}

RsaPublicKey::RsaPublicKey(const framework::memory::ByteBuffer& der, Der)
    : key_(load_rsa_key(
          der, [](BIO* bio) { return d2i_PUBKEY_bio(bio, nullptr); }, "Failed to load the DER encoded public RSA key."))
{
}

RsaPublicKey::RsaPublicKey(const framework::memory::ByteBuffer& pem, Pem)
    : key_(load_rsa_key(pem, read_public_key_block, "Failed to load the PEM encoded public RSA key."))
{
}

RsaPublicKey::RsaPublicKey(const RsaPublicKey& other) : key_(public_copy(other.key_.get())) {}

RsaPublicKey& RsaPublicKey::operator=(const RsaPublicKey& other)
{
    if (this != &other) {
        // The copy is finished before the old key is released, so if copying throws, this object
        // keeps its key.
        key_ = public_copy(other.key_.get());
    }
    return *this;
}

std::string RsaPublicKey::serialize(const RsaPublicKey& key, Pem)
{
    const framework::memory::ByteBuffer text =
        write_to_bio([&](BIO* bio) { return PEM_write_bio_PUBKEY(bio, key.key_.get()); },
                             "Failed to save the RSA public key as a PEM encoded buffer.");
    // The PEM text is returned without a terminating null in its bytes, so the string is built
    // from the buffer's range.
    return std::string(text.begin(), text.end());
}

framework::memory::ByteBuffer RsaPublicKey::serialize(const RsaPublicKey& key, Der)
{
    return write_to_bio([&](BIO* bio) { return i2d_PUBKEY_bio(bio, key.key_.get()); },
                                "Failed to save the RSA public key as a DER encoded buffer.");
}

}  // namespace openssl
