#pragma once

#include <openssl/types.h>

#include <memory>

// The objects of x509v3.h, declared by their tags so that this header stays light.
struct X509_extension_st;
struct GENERAL_NAME_st;
struct stack_st_GENERAL_NAME;

namespace openssl {

// Frees each OpenSSL object with the library's own free function for its type. There is no
// catch-all overload: a type without one does not compile instead of leaking its contents.
struct SslFree {
    void operator()(X509* certificate) const noexcept;
    void operator()(X509_NAME* name) const noexcept;
    void operator()(X509_extension_st* extension) const noexcept;
    void operator()(GENERAL_NAME_st* name) const noexcept;
    void operator()(stack_st_GENERAL_NAME* names) const noexcept;
    void operator()(EVP_PKEY* key) const noexcept;
    void operator()(EVP_PKEY_CTX* context) const noexcept;
    void operator()(EVP_MD_CTX* context) const noexcept;
    void operator()(EVP_MAC* mac) const noexcept;
    // Also wipes the key material the context holds.
    void operator()(EVP_MAC_CTX* context) const noexcept;
    void operator()(EVP_CIPHER_CTX* context) const noexcept;
    // A failure to free is logged and otherwise ignored.
    void operator()(BIO* bio) const noexcept;
    void operator()(BIGNUM* number) const noexcept;
    // Every ASN.1 string type (INTEGER, IA5String, OCTET STRING, ...) is this one.
    void operator()(ASN1_STRING* string) const noexcept;
    void operator()(ASN1_OBJECT* object) const noexcept;
    void operator()(OSSL_PARAM* params) const noexcept;
    // Buffers OpenSSL allocated for its caller (DER encodings, PEM fields, UTF-8 texts).
    void operator()(char* bytes) const noexcept;
    void operator()(unsigned char* bytes) const noexcept;
};

// An owned OpenSSL object: SslPtr<X509>, SslPtr<EVP_PKEY_CTX>, ...
template <class T>
using SslPtr = std::unique_ptr<T, SslFree>;

using EvpPkeyPtr = SslPtr<EVP_PKEY>;
using X509Ptr = SslPtr<X509>;
using BioPtr = SslPtr<BIO>;

}  // namespace openssl
