#pragma once

#include "openssl-wrapper/SslHandles.hpp"
#include "openssl-wrapper/detail/MemoryBio.hpp"
#include "windows/crypto/CryptoException.hpp"

#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace windows::crypto::detail {

// Owners of the OpenSSL objects of this library that the wrapper does not hand out.
struct OpenSslFree {
    void operator()(EVP_PKEY_CTX* context) const noexcept { EVP_PKEY_CTX_free(context); }
    void operator()(X509* certificate) const noexcept { X509_free(certificate); }
    void operator()(X509_NAME* name) const noexcept { X509_NAME_free(name); }
    void operator()(X509_EXTENSION* extension) const noexcept { X509_EXTENSION_free(extension); }
    void operator()(GENERAL_NAMES* names) const noexcept { GENERAL_NAMES_free(names); }
    void operator()(BIGNUM* number) const noexcept { BN_free(number); }
    void operator()(ASN1_OBJECT* object) const noexcept { ASN1_OBJECT_free(object); }
};

template <class T>
using OpenSslPtr = std::unique_ptr<T, OpenSslFree>;

// The exception for a failed OpenSSL call: the status, and nested the wrapper's exception
// with OpenSSL's error. Empties the calling thread's error queue.
CryptoException openssl_error(const char* message, std::int32_t status);

}  // namespace windows::crypto::detail
