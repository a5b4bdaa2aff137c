/*
 * One thread accepts a connection, does the handshake, handles a single request and closes, so
 * connections are served strictly one after another. A GET sends the served file; any other method
 * has its body written to the stored file. The constructor loads the identity and listens before
 * it starts the thread, and the destructor wakes that thread and joins it before freeing what it
 * uses.
 */
#include "BareTlsFileServer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace orv::bench {

namespace {

constexpr std::size_t chunk_bytes = 256 * 1024;

// Capping each call at chunk_bytes keeps the cast to int in range: 600 KiB goes out as 256, 256
// and 88 KiB. An empty range succeeds without a call; false means the connection failed.
bool write_all(SSL* ssl, const char* data, std::size_t size)
{
    while (size > 0) {
        const int written = SSL_write(ssl, data, static_cast<int>(std::min<std::size_t>(size, chunk_bytes)));
        if (written <= 0) {
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

struct BareTlsFileServer::Impl {
    SSL_CTX* context = nullptr;
    int listener = -1;
    int port = 0;
    std::filesystem::path stored;
    std::filesystem::path served;
    std::atomic<bool> stopping{false};
    std::thread thread;

    // Takes ownership of fd. SSL_set_fd does not hand it to the SSL object, so SSL_free leaves it
    // open and it is closed separately.
    void serve(int fd)
    {
        SSL* ssl = SSL_new(context);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) == 1) {
            handle(ssl);
        }
        SSL_shutdown(ssl);
        SSL_free(ssl);
        ::close(fd);
    }

    void handle(SSL* ssl)
    {
        std::string buffer;
        std::vector<char> chunk(chunk_bytes);
        std::size_t headerEnd;
        // A read can end anywhere, so the search covers all bytes gathered so far. Whatever
        // follows the blank line is already the start of the body.
        while ((headerEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
            const int got = SSL_read(ssl, chunk.data(), static_cast<int>(chunk.size()));
            if (got <= 0) {
                return;
            }
            buffer.append(chunk.data(), static_cast<std::size_t>(got));
        }
        // Tests the prefix only; the requested path plays no part.
        if (buffer.rfind("GET ", 0) == 0) {
            std::ifstream in(served, std::ios::binary);
            std::string bytes(static_cast<std::size_t>(std::filesystem::file_size(served)), '\0');
            in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(bytes.size()) + "\r\n\r\n";
            write_all(ssl, head.data(), head.size()) && write_all(ssl, bytes.data(), bytes.size());
            return;
        }
        const auto lengthAt = buffer.find("Content-Length: ");
        // 16 is the length of "Content-Length: ", and stoull stops at the end of the line. Without
        // the header the body counts as empty.
        std::size_t left = lengthAt == std::string::npos ? 0 : std::stoull(buffer.substr(lengthAt + 16));
        std::ofstream out(stored, std::ios::binary | std::ios::trunc);
        const std::string first = buffer.substr(headerEnd + 4);
        out.write(first.data(), static_cast<std::streamsize>(first.size()));
        // The minimum keeps the unsigned difference from wrapping. For a length of 1000 with 300
        // bytes received along with the headers, 700 are left to read.
        left -= std::min(left, first.size());
        while (left > 0) {
            const int got = SSL_read(ssl, chunk.data(), static_cast<int>(std::min(chunk.size(), left)));
            if (got <= 0) {
                return;
            }
            out.write(chunk.data(), got);
            left -= static_cast<std::size_t>(got);
        }
        // Flushed before answering, so the client's measured time includes handing the last bytes
        // to the file system.
        out.flush();
        const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
        write_all(ssl, answer.data(), answer.size());
    }
};

BareTlsFileServer::BareTlsFileServer(const std::string& certificatePem, const std::string& privateKeyPem,
                                     std::filesystem::path stored, std::filesystem::path served)
    : impl_(std::make_unique<Impl>())
{
    impl_->stored = std::move(stored);
    impl_->served = std::move(served);
    impl_->context = SSL_CTX_new(TLS_server_method());
    BIO* certificate = BIO_new_mem_buf(certificatePem.data(), static_cast<int>(certificatePem.size()));
    BIO* key = BIO_new_mem_buf(privateKeyPem.data(), static_cast<int>(privateKeyPem.size()));
    X509* x509 = PEM_read_bio_X509(certificate, nullptr, nullptr, nullptr);
    EVP_PKEY* pkey = PEM_read_bio_PrivateKey(key, nullptr, nullptr, nullptr);
    // The null checks come first, so a failed parse never reaches the context. The context takes
    // its own references, which is why both objects can be freed below in either case.
    const bool loaded = x509 && pkey && SSL_CTX_use_certificate(impl_->context, x509) == 1 &&
                        SSL_CTX_use_PrivateKey(impl_->context, pkey) == 1;
    X509_free(x509);
    EVP_PKEY_free(pkey);
    BIO_free(certificate);
    BIO_free(key);
    if (!loaded) {
        // The destructor does not run for a constructor that throws, so the context is freed by
        // hand.
        SSL_CTX_free(impl_->context);
        throw std::runtime_error("the bare TLS server's identity does not load");
    }
    impl_->listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port in the address is still 0, so bind picks a free one and getsockname writes it back
    // into the same structure.
    if (::bind(impl_->listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(impl_->listener, 8) != 0 ||
        ::getsockname(impl_->listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("the bare TLS server cannot listen");
    }
    impl_->port = ntohs(address.sin_port);
    // The thread holds a plain pointer to Impl, valid because the destructor joins before impl_ is
    // released.
    impl_->thread = std::thread([impl = impl_.get()] {
        while (!impl->stopping) {
            const int fd = ::accept4(impl->listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                return;
            }
            if (!impl->stopping) {
                impl->serve(fd);
            } else {
                ::close(fd);
            }
        }
    });
}

BareTlsFileServer::~BareTlsFileServer()
{
    // Set before the listener is shut down, so the woken thread sees it. On Linux the shutdown
    // makes a blocked accept4 fail, which ends the loop; the join still waits for a connection
    // being served.
    impl_->stopping = true;
    ::shutdown(impl_->listener, SHUT_RDWR);
    ::close(impl_->listener);
    impl_->thread.join();
    SSL_CTX_free(impl_->context);
}

int BareTlsFileServer::port() const { return impl_->port; }

}  // namespace orv::bench
