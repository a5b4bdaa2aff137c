/*
 * Implements the deleter behind SslPtr, where the pointer's static type picks the overload and so
 * the matching OpenSSL free function. The overloads are noexcept because unique_ptr runs them in
 * destructors, also while another exception unwinds the stack. Only the BIO overload looks at a
 * result and reports a failure.
 */
#include "openssl-wrapper/SslHandles.hpp"

#include "openssl-wrapper/SslError.hpp"

#include "framework/logging/Log.hpp"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/params.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace openssl {

// Certificates are reference counted: this gives up one reference, and the object goes with the
// last one.
void SslFree::operator()(X509* certificate) const noexcept
{
    X509_free(certificate);
}

void SslFree::operator()(X509_NAME* name) const noexcept
{
    X509_NAME_free(name);
}

void SslFree::operator()(X509_EXTENSION* extension) const noexcept
{
    X509_EXTENSION_free(extension);
}

void SslFree::operator()(GENERAL_NAME* name) const noexcept
{
    GENERAL_NAME_free(name);
}

// Frees the stack together with the names in it, so a name that was pushed onto it must no longer
// have an owner of its own.
void SslFree::operator()(GENERAL_NAMES* names) const noexcept
{
    GENERAL_NAMES_free(names);
}

void SslFree::operator()(EVP_PKEY* key) const noexcept
{
    EVP_PKEY_free(key);
}

void SslFree::operator()(EVP_PKEY_CTX* context) const noexcept
{
    EVP_PKEY_CTX_free(context);
}

void SslFree::operator()(EVP_MD_CTX* context) const noexcept
{
    EVP_MD_CTX_free(context);
}

void SslFree::operator()(EVP_MAC* mac) const noexcept
{
    EVP_MAC_free(mac);
}

void SslFree::operator()(EVP_MAC_CTX* context) const noexcept
{
    EVP_MAC_CTX_free(context);
}

void SslFree::operator()(EVP_CIPHER_CTX* context) const noexcept
{
    EVP_CIPHER_CTX_free(context);
}

void SslFree::operator()(BIO* bio) const noexcept
{
    // BIO_free also returns 0 for null, but unique_ptr does not call its deleter on a null
    // pointer.
    if (BIO_free(bio) != 1) {
        // Building the message can throw, and an exception leaving a noexcept function would end
        // the program.
        try {
            FRAMEWORK_LOG(framework::logging::channel_framework, framework::logging::warning,
                          "Cleanup failed: " << error_text(ERR_get_error()));
        } catch (...) {
            // Cleanup never throws.
        }
    }
}

void SslFree::operator()(BIGNUM* number) const noexcept
{
    BN_free(number);
}

void SslFree::operator()(ASN1_STRING* string) const noexcept
{
    ASN1_STRING_free(string);
}

void SslFree::operator()(ASN1_OBJECT* object) const noexcept
{
    ASN1_OBJECT_free(object);
}

void SslFree::operator()(OSSL_PARAM* params) const noexcept
{
    OSSL_PARAM_free(params);
}

// Memory from OpenSSL's allocator has to go back through OPENSSL_free; delete[] or free() need not
// match it.
void SslFree::operator()(char* bytes) const noexcept
{
    OPENSSL_free(bytes);
}

void SslFree::operator()(unsigned char* bytes) const noexcept
{
    OPENSSL_free(bytes);
}

}  // namespace openssl
