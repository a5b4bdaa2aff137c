/*
 * Keeps one process-wide identity source and turns what it gives into parsed OpenSSL objects and
 * server contexts. forAddress asks the source under source_mutex, then load parses the PEM text
 * and checks that key and certificate match. The result is held in an immutable Impl shared by
 * copies of ServerTlsIdentity, and makeServerContext sets it into a new context. Failures inside
 * OpenSSL go through fail, which attaches the thread's queued errors, so load and
 * makeServerContext empty that queue before they start.
 */
#include "vek/rest/TlsIdentity.hpp"

#include "framework/logging/Log.hpp"
#include "openssl-wrapper/SslError.hpp"
#include "openssl-wrapper/SslHandles.hpp"
#include "vek/VekException.hpp"

#include <boost/asio/ssl/context.hpp>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <mutex>
#include <vector>

namespace orv::vek::rest {
namespace detail {

struct tls_address_tag {};
struct openssl_error_tag {};

namespace {

std::mutex source_mutex;
// Callers hold source_mutex for as long as they use the reference, including while the source
// runs. The mutex is not recursive, so a source must not call set_tls_identity_source or
// tls_certificate_for itself.
TlsIdentitySource& installed_source()
{
    static TlsIdentitySource source;
    return source;
}

[[noreturn]] void fail(const char* message)
{
    FRAMEWORK_THROW(VekConfigurationException(message)
                    << framework::tag<openssl_error_tag>(openssl::drain_errors()));
}

// Reads the text in place, so the key is never copied into a buffer of the BIO's own.
openssl::BioPtr memory_bio(const std::string& text)
{
    // The BIO points into the text, so the string must outlive it and stay unchanged while it is
    // read.
    openssl::BioPtr bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
    if (!bio) {
        fail("Cannot read the TLS identity.");
    }
    return bio;
}

// A key protected by a password is refused instead of prompting on the terminal.
int no_password(char*, int, int, void*)
{
    return 0;
}

}  // namespace

struct ServerTlsIdentity::Impl {
    openssl::X509Ptr certificate;
    std::vector<openssl::X509Ptr> chain;
    openssl::EvpPkeyPtr key;
};

ServerTlsIdentity::ServerTlsIdentity(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}

ServerTlsIdentity ServerTlsIdentity::load(const TlsIdentity& identity)
{
    ERR_clear_error();
    auto impl = std::make_shared<Impl>();
    openssl::BioPtr certificates = memory_bio(identity.certificatePem);
    // The first certificate in the text becomes the listener's own, so the order of the PEM blocks
    // matters.
    impl->certificate.reset(PEM_read_bio_X509(certificates.get(), nullptr, no_password, nullptr));
    if (!impl->certificate) {
        fail("The TLS certificate of the listener cannot be loaded.");
    }
    // Reading goes on where the first certificate ended: a text with three certificates gives one
    // certificate and a chain of two, in text order.
    while (openssl::X509Ptr issuer{PEM_read_bio_X509(certificates.get(), nullptr, no_password, nullptr)}) {
        impl->chain.push_back(std::move(issuer));
    }
    // The loop ends on the "no start line" error of the end of the text.
    ERR_clear_error();

    openssl::BioPtr key = memory_bio(identity.privateKeyPem.str());
    impl->key.reset(PEM_read_bio_PrivateKey(key.get(), nullptr, no_password, nullptr));
    if (!impl->key) {
        fail("The TLS key of the listener cannot be loaded.");
    }
    if (X509_check_private_key(impl->certificate.get(), impl->key.get()) != 1) {
        fail("The TLS key of the listener does not belong to its certificate.");
    }
    return ServerTlsIdentity(std::move(impl));
}

ServerTlsIdentity ServerTlsIdentity::forAddress(const std::string& address, int port)
{
    std::optional<TlsIdentity> identity;
    {
        std::lock_guard<std::mutex> lock(source_mutex);
        if (installed_source()) {
            // The identity is taken out under the lock and parsed after it is released, so the PEM
            // work does not hold up other users of the source.
            identity = installed_source()(address, port);
        }
    }
    const std::string endpoint = address + ":" + std::to_string(port);
    if (!identity) {
        FRAMEWORK_THROW(VekConfigurationException("No TLS certificate is bound to the listener's address.")
                        << framework::tag<tls_address_tag>(endpoint));
    }
    try {
        return load(*identity);
    } catch (const VekConfigurationException& e) {
        e << framework::tag<tls_address_tag>(endpoint);
        throw;
    }
}

std::shared_ptr<boost::asio::ssl::context> ServerTlsIdentity::makeServerContext() const
{
    ERR_clear_error();
    auto context = std::make_shared<boost::asio::ssl::context>(boost::asio::ssl::context::tls_server);
    SSL_CTX* native = context->native_handle();
    // Identifies this service's sessions in the resumption cache.
    static const unsigned char session_context[] = "orv-vek-rest";
    bool ok = SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION) == 1 &&
              SSL_CTX_use_certificate(native, impl_->certificate.get()) == 1;
    for (const auto& issuer : impl_->chain) {
        // add1 takes its own reference to the issuer, so impl_ still owns its pointer and the
        // context may outlive this object.
        ok = ok && SSL_CTX_add1_chain_cert(native, issuer.get()) == 1;
    }
    // Each step runs only while ok holds, so the errors that fail attaches come from the first
    // refused call. The length leaves out the terminating zero: 12 bytes for "orv-vek-rest".
    ok = ok && SSL_CTX_use_PrivateKey(native, impl_->key.get()) == 1 &&
         SSL_CTX_set_session_id_context(native, session_context, sizeof session_context - 1) == 1;
    if (!ok) {
        fail("Cannot set up TLS for the listener.");
    }
    SSL_CTX_set_options(native, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
    SSL_CTX_set_session_cache_mode(native, SSL_SESS_CACHE_SERVER);
    return context;
}

}  // namespace detail

void set_tls_identity_source(TlsIdentitySource source)
{
    std::lock_guard<std::mutex> lock(detail::source_mutex);
    detail::installed_source() = std::move(source);
}

std::optional<std::string> tls_certificate_for(const std::string& address, int port)
{
    std::lock_guard<std::mutex> lock(detail::source_mutex);
    if (!detail::installed_source()) {
        return std::nullopt;
    }
    std::optional<TlsIdentity> identity = detail::installed_source()(address, port);
    if (!identity) {
        return std::nullopt;
    }
    // Only the certificate text is moved out; this copy of the key is destroyed with the local
    // identity.
    return std::move(identity->certificatePem);
}

}  // namespace orv::vek::rest
