/*
 * Sets up a client SSL_CTX that verifies the server against one given certificate, and creates
 * connection objects from it. With resumption on, OpenSSL hands new sessions to keepSession, which
 * stores the latest; newConnection offers it to the next server. The mutex guards that stored
 * session.
 */
#include "support/TlsClientContext.hpp"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <stdexcept>

namespace orv::test {
namespace {

// The SSL_CTX ex_data slot that points back to the TlsClientContext.
int owner_index()
{
    // Reserved once per process and shared by all contexts, since a slot number is valid for every
    // SSL_CTX.
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

}  // namespace

TlsClientContext::TlsClientContext(const std::string& trustedCertificatePem, Resumption resumption)
    : context_(SSL_CTX_new(TLS_client_method()), SSL_CTX_free), latest_(nullptr, SSL_SESSION_free)
{
    if (!context_) {
        throw std::runtime_error("SSL_CTX_new failed");
    }
    BIO* bio = BIO_new_mem_buf(trustedCertificatePem.data(), static_cast<int>(trustedCertificatePem.size()));
    X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (certificate == nullptr) {
        ERR_clear_error();
        throw std::runtime_error("the trusted certificate is no PEM certificate");
    }
    // The store takes its own reference, so ours is released right after.
    X509_STORE_add_cert(SSL_CTX_get_cert_store(context_.get()), certificate);
    X509_free(certificate);
    SSL_CTX_set_verify(context_.get(), SSL_VERIFY_PEER, nullptr);
    if (resumption == Resumption::on) {
        SSL_CTX_set_ex_data(context_.get(), owner_index(), this);
        // Sessions reach the callback only; OpenSSL's internal cache keeps none, so latest_ is the
        // single place they live.
        SSL_CTX_set_session_cache_mode(context_.get(), SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
        SSL_CTX_sess_set_new_cb(context_.get(), keepSession);
    } else {
        SSL_CTX_set_session_cache_mode(context_.get(), SSL_SESS_CACHE_OFF);
    }
}

TlsClientContext::~TlsClientContext() = default;

int TlsClientContext::keepSession(SSL* ssl, SSL_SESSION* session)
{
    auto* self = static_cast<TlsClientContext*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), owner_index()));
    const std::lock_guard<std::mutex> lock(self->mutex_);
    // Frees the session held before.
    self->latest_.reset(session);
    return 1;  // the session is ours now
}

SSL* TlsClientContext::newConnection() const
{
    SSL* ssl = SSL_new(context_.get());
    if (ssl == nullptr) {
        throw std::runtime_error("SSL_new failed");
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    if (latest_) {
        // SSL_set_session takes its own reference, so keepSession may replace latest_ while this
        // connection still uses the old session.
        SSL_set_session(ssl, latest_.get());
    }
    return ssl;
}

}  // namespace orv::test
