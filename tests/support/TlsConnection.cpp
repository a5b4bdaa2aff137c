#include "support/TlsConnection.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>

namespace orv::test {
namespace {

[[noreturn]] void fail(const std::string& what)
{
    char text[256] = "";
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    throw std::runtime_error(what + (text[0] != '\0' ? std::string(": ") + text : std::string()));
}

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

}  // namespace

TlsConnection::TlsConnection(int port, const std::string& trustedCertificatePem, std::chrono::seconds timeout)
    : port_(port)
{
    context_ = SSL_CTX_new(TLS_client_method());
    if (context_ == nullptr) {
        fail("SSL_CTX_new");
    }
    BIO* bio = BIO_new_mem_buf(trustedCertificatePem.data(), static_cast<int>(trustedCertificatePem.size()));
    X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (certificate == nullptr) {
        fail("the trusted certificate is no PEM certificate");
    }
    X509_STORE_add_cert(SSL_CTX_get_cert_store(context_), certificate);
    X509_free(certificate);
    SSL_CTX_set_verify(context_, SSL_VERIFY_PEER, nullptr);

    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval limit{static_cast<time_t>(timeout.count()), 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd_);
        SSL_CTX_free(context_);
        throw std::runtime_error("connect to port " + std::to_string(port) + ": " + std::strerror(errno));
    }
    ssl_ = SSL_new(context_);
    SSL_set_fd(ssl_, fd_);
    SSL_set_tlsext_host_name(ssl_, "localhost");
    SSL_set1_host(ssl_, "localhost");
    if (SSL_connect(ssl_) != 1) {
        SSL_free(ssl_);
        ::close(fd_);
        SSL_CTX_free(context_);
        fail("TLS handshake");
    }
}

TlsConnection::~TlsConnection()
{
    SSL_shutdown(ssl_);
    SSL_free(ssl_);
    ::close(fd_);
    SSL_CTX_free(context_);
}

void TlsConnection::sendAll(const std::string& data)
{
    if (SSL_write(ssl_, data.data(), static_cast<int>(data.size())) != static_cast<int>(data.size())) {
        fail("send");
    }
}

void TlsConnection::fill(std::size_t size)
{
    while (buffer_.size() < size) {
        char chunk[16384];
        const int count = SSL_read(ssl_, chunk, sizeof chunk);
        if (count <= 0) {
            fail("connection closed or timed out");
        }
        buffer_.append(chunk, static_cast<std::size_t>(count));
    }
}

std::string TlsConnection::takeLine()
{
    std::size_t end;
    while ((end = buffer_.find("\r\n")) == std::string::npos) {
        fill(buffer_.size() + 1);
    }
    std::string line = buffer_.substr(0, end);
    buffer_.erase(0, end + 2);
    return line;
}

Reply TlsConnection::get(const std::string& path)
{
    sendAll("GET " + path + " HTTP/1.1\r\nHost: localhost:" + std::to_string(port_) +
            "\r\nOrigin: https://localhost\r\nConnection: keep-alive\r\n\r\n");
    Reply reply;
    const std::string status = takeLine();
    if (status.compare(0, 5, "HTTP/") != 0 || status.size() < 12) {
        throw std::runtime_error("bad status line: " + status);
    }
    reply.status = std::stoi(status.substr(9, 3));
    long long length = -1;
    bool chunked = false;
    for (std::string line = takeLine(); !line.empty(); line = takeLine()) {
        const auto colon = line.find(':');
        const std::string name = lower(line.substr(0, colon));
        std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        if (name == "content-length") {
            length = std::stoll(value);
        } else if (name == "transfer-encoding" && lower(value).find("chunked") != std::string::npos) {
            chunked = true;
        }
    }
    if (chunked) {
        for (;;) {
            const std::size_t size = std::stoul(takeLine(), nullptr, 16);
            fill(size + 2);
            reply.body.append(buffer_, 0, size);
            buffer_.erase(0, size + 2);
            if (size == 0) {
                break;
            }
        }
    } else if (length > 0) {
        fill(static_cast<std::size_t>(length));
        reply.body = buffer_.substr(0, static_cast<std::size_t>(length));
        buffer_.erase(0, static_cast<std::size_t>(length));
    }
    return reply;
}

}  // namespace orv::test
