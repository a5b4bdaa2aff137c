/*
 * Gives unique_ptr one stateless deleter for several OpenSSL object types: overload resolution
 * picks the matching free function from the pointer's type. An owner built this way frees its
 * object once, when it is destroyed or reset, and calls nothing when it is empty.
 */
#pragma once

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace windows::crypto::detail {

// Owners of the OpenSSL objects this library makes.
struct OpenSslFree {
    // Frees the whole chain, so BIOs pushed below the owned one must have no owner of their own.
    void operator()(BIO* bio) const noexcept { BIO_free_all(bio); }
    void operator()(EVP_PKEY* key) const noexcept { EVP_PKEY_free(key); }
    void operator()(EVP_PKEY_CTX* context) const noexcept { EVP_PKEY_CTX_free(context); }
    void operator()(X509* certificate) const noexcept { X509_free(certificate); }
    void operator()(X509_NAME* name) const noexcept { X509_NAME_free(name); }
    void operator()(X509_EXTENSION* extension) const noexcept { X509_EXTENSION_free(extension); }
    void operator()(GENERAL_NAMES* names) const noexcept { GENERAL_NAMES_free(names); }
    void operator()(BIGNUM* number) const noexcept { BN_free(number); }
    void operator()(ASN1_OBJECT* object) const noexcept { ASN1_OBJECT_free(object); }
    void operator()(ASN1_OCTET_STRING* text) const noexcept { ASN1_OCTET_STRING_free(text); }
};

template <class T>
using OpenSslPtr = std::unique_ptr<T, OpenSslFree>;

}  // namespace windows::crypto::detail
