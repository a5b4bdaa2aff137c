/*
 * Reads the certificate a loopback port presents and restricts HTTP clients to a server with a
 * given certificate. fetch_presented_certificate returns DER bytes, and certificate_fingerprint
 * turns such bytes into the pin. pin_certificate leaves a copy of the pin in each TLS context its
 * callback is given, where verify_pinned compares it with the hash of the peer's certificate
 * during the handshake.
 */
#include "vek/rest/PinnedCertificate.hpp"

#include <boost/asio/ssl/context.hpp>
#include <cpprest/http_client.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace orv::vek::rest {
namespace {

using Fingerprint = std::vector<std::uint8_t>;

// OpenSSL calls this when it frees a context; a context whose slot was never set passes null,
// which delete accepts.
void free_fingerprint(void*, void* data, CRYPTO_EX_DATA*, int, long, void*)
{
    delete static_cast<Fingerprint*>(data);
}

// The slot of an SSL_CTX that holds its pinned fingerprint, freed with the context.
int fingerprint_slot()
{
    // The static reserves the index once per process, even when several threads get here first
    // together.
    static const int slot = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, free_fingerprint);
    return slot;
}

std::string der_of(X509* certificate)
{
    // With a null pointer i2d_X509 allocates the buffer itself, so it has to go back through
    // OPENSSL_free.
    unsigned char* bytes = nullptr;
    const int length = i2d_X509(certificate, &bytes);
    if (length <= 0) {
        throw std::runtime_error("the certificate cannot be encoded");
    }
    std::string der(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
    OPENSSL_free(bytes);
    return der;
}

// Replaces the whole chain verification of the context's connections: the peer's own
// certificate must be the pinned one.
int verify_pinned(X509_STORE_CTX* store, void* arg)
{
    // The same object sits in the context's slot, so it lives as long as the context whose
    // connections are being verified.
    const auto* pinned = static_cast<const Fingerprint*>(arg);
    X509* presented = X509_STORE_CTX_get0_cert(store);
    bool matches = false;
    try {
        matches = presented != nullptr && pinned != nullptr && certificate_fingerprint(der_of(presented)) == *pinned;
    } catch (const std::exception&) {
        // An exception must not unwind through OpenSSL's C frames, so a failure to encode or hash
        // counts as a mismatch.
        matches = false;
    }
    X509_STORE_CTX_set_error(store, matches ? X509_V_OK : X509_V_ERR_CERT_REJECTED);
    return matches ? 1 : 0;
}

struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
};

}  // namespace

std::vector<std::uint8_t> certificate_fingerprint(const std::string& der)
{
    std::vector<std::uint8_t> digest(EVP_MAX_MD_SIZE);
    unsigned int size = 0;
    if (EVP_Digest(der.data(), der.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 failed");
    }
    // The buffer starts at the largest digest size, 64 bytes, and shrinks to the 32 that SHA-256
    // writes.
    digest.resize(size);
    return digest;
}

std::string fetch_presented_certificate(int port, std::chrono::milliseconds timeout)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    }
    // Declared before the SSL object and so destroyed after it: SSL_set_fd leaves closing the
    // descriptor to its caller.
    const FdCloser closer{fd};
    // 2500 ms becomes 2 s and 500000 µs. The limits are set before connect because on Linux the
    // send limit bounds connect as well.
    timeval limit{};
    limit.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    limit.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        throw std::runtime_error("nothing accepts on port " + std::to_string(port));
    }
    const std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
    if (!context || SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION) != 1) {
        throw std::runtime_error("no TLS client context");
    }
    // The certificate is what is being learned here, so the handshake has to complete whatever is
    // presented.
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_NONE, nullptr);
    const std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(context.get()), SSL_free);
    if (!ssl || SSL_set_fd(ssl.get(), fd) != 1 || SSL_set_tlsext_host_name(ssl.get(), "localhost") != 1) {
        throw std::runtime_error("no TLS client connection");
    }
    if (SSL_connect(ssl.get()) != 1) {
        // OpenSSL's error queue belongs to the thread; entries left in it could be taken for the
        // failure of a later TLS call.
        ERR_clear_error();
        throw std::runtime_error("no TLS handshake on port " + std::to_string(port));
    }
    // A borrowed pointer, not to be freed and valid only while the connection lives, hence the
    // copy into `der`.
    X509* presented = SSL_get0_peer_certificate(ssl.get());
    if (presented == nullptr) {
        throw std::runtime_error("port " + std::to_string(port) + " presents no certificate");
    }
    std::string der = der_of(presented);
    SSL_shutdown(ssl.get());
    ERR_clear_error();
    return der;
}

void pin_certificate(web::http::client::http_client_config& config, std::vector<std::uint8_t> fingerprint)
{
    // Without peer verification a client handshake goes on even when verify_pinned returns 0.
    config.set_validate_certificates(true);
    config.set_ssl_context_callback([pinned = std::move(fingerprint)](boost::asio::ssl::context& context) {
        SSL_CTX* native = context.native_handle();
        // Each context frees its own pin, so each run of the callback needs a separate copy.
        auto copy = std::make_unique<Fingerprint>(pinned);
        if (SSL_CTX_set_ex_data(native, fingerprint_slot(), copy.get()) != 1) {
            throw std::runtime_error("the pinned certificate cannot be set");
        }
        // The context owns the copy once the slot is set. Releasing it only now lets unique_ptr
        // free it when setting the slot fails.
        SSL_CTX_set_cert_verify_callback(native, verify_pinned, copy.release());
    });
}

}  // namespace orv::vek::rest
