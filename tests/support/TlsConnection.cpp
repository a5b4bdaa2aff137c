/*
 * Speaks HTTP/1.1 over one TLS connection to a local port, as a test client. Requests go out
 * through send or sendUntilAnswered; answers are decrypted into buffer_, from which takeLine and
 * parseReply cut lines and bodies, leaving surplus bytes for the next reply. A failed read or
 * write is sorted by classify into "no data in time" and "connection ended", which callers turn
 * into different exceptions. answerWaiting and waitForClose make the socket non-blocking for their
 * own duration only.
 */
#include "support/TlsConnection.hpp"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>

namespace orv::test {
namespace {

using clock_type = std::chrono::steady_clock;

// Pieces of sendUntilAnswered, small enough that an early answer is seen soon.
constexpr std::size_t send_piece_bytes = 16 * 1024;

[[noreturn]] void fail(const std::string& what)
{
    char text[256] = "";
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    ERR_clear_error();
    throw std::runtime_error(what + (text[0] != '\0' ? std::string(": ") + text : std::string()));
}

// What a failed SSL_read or SSL_write with `result` means: the socket time-out (or, on a
// non-blocking socket, no data yet) or the end of the connection.
enum class Failure { would_block, closed };

Failure classify(SSL* ssl, int result)
{
    // errno is saved first because the OpenSSL calls below may change it.
    const int error = errno;
    const int kind = SSL_get_error(ssl, result);
    // SSL_get_error also looks at the error queue, so entries left there could make the next
    // failure look like a different one.
    ERR_clear_error();
    const bool wouldBlock = kind == SSL_ERROR_WANT_READ || kind == SSL_ERROR_WANT_WRITE ||
                            (kind == SSL_ERROR_SYSCALL && (error == EAGAIN || error == EWOULDBLOCK));
    return wouldBlock ? Failure::would_block : Failure::closed;
}

std::string lower(std::string text)
{
    // Taking the character as unsigned matters: std::tolower is undefined for negative values
    // other than EOF.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Makes a socket non-blocking for the scope.
class NonBlocking {
public:
    // Remembers the flags found, so that the destructor restores exactly those.
    explicit NonBlocking(int fd) : fd_(fd), flags_(::fcntl(fd, F_GETFL)) { ::fcntl(fd_, F_SETFL, flags_ | O_NONBLOCK); }
    ~NonBlocking() { ::fcntl(fd_, F_SETFL, flags_); }
    NonBlocking(const NonBlocking&) = delete;
    NonBlocking& operator=(const NonBlocking&) = delete;

private:
    int fd_;
    int flags_;
};

}  // namespace

TlsConnection::TlsConnection(int port, std::shared_ptr<const TlsClientContext> context, std::chrono::seconds timeout)
    : port_(port), socket_(port, timeout), context_(std::move(context)), ssl_(context_->newConnection(), SSL_free)
{
    // Writing to a socket the server has closed would otherwise end the test program with SIGPIPE;
    // ignored, it shows up as a failed write. The static makes this happen once per process.
    static const bool brokenPipesIgnored = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
    (void)brokenPipesIgnored;
    SSL_set_fd(ssl_.get(), socket_.fd());
    SSL_set_tlsext_host_name(ssl_.get(), "localhost");
    // The name sent to the server above and the name checked in its certificate are set
    // separately; a certificate not valid for "localhost" fails the handshake.
    SSL_set1_host(ssl_.get(), "localhost");
    if (SSL_connect(ssl_.get()) != 1) {
        fail("TLS handshake");
    }
}

TlsConnection::TlsConnection(int port, const std::string& trustedCertificatePem, std::chrono::seconds timeout)
    : TlsConnection(port,
                    std::make_shared<const TlsClientContext>(trustedCertificatePem, TlsClientContext::Resumption::off),
                    timeout)
{
}

TlsConnection::~TlsConnection()
{
    // After closeSending the close message has already gone out, and a second SSL_shutdown would
    // try to read the peer's.
    if ((SSL_get_shutdown(ssl_.get()) & SSL_SENT_SHUTDOWN) == 0) {
        SSL_shutdown(ssl_.get());
    }
    ERR_clear_error();
}

bool TlsConnection::resumed() const
{
    return SSL_session_reused(ssl_.get()) == 1;
}

void TlsConnection::send(const std::string& bytes)
{
    // By default SSL_write reports success only once everything is written, so a different count
    // means failure, not a partial write.
    const int result = SSL_write(ssl_.get(), bytes.data(), static_cast<int>(bytes.size()));
    if (result != static_cast<int>(bytes.size())) {
        if (classify(ssl_.get(), result) == Failure::would_block) {
            throw std::runtime_error("send timed out");
        }
        throw ConnectionClosed("the service closed the connection before the request was sent");
    }
}

bool TlsConnection::answerWaiting()
{
    // SSL_peek leaves the byte to be read later. A closed connection also counts as an answer,
    // since more sending would be pointless.
    NonBlocking nonBlocking(socket_.fd());
    char byte;
    const int result = SSL_peek(ssl_.get(), &byte, 1);
    return result > 0 || classify(ssl_.get(), result) == Failure::closed;
}

bool TlsConnection::sendUntilAnswered(const std::string& bytes)
{
    // Looks for an answer before each piece: 40,000 bytes go out as 16,384, 16,384 and 7,232. A
    // failed write also ends the loop with false, as the server may have answered and closed in
    // between.
    for (std::size_t sent = 0; sent < bytes.size(); sent += send_piece_bytes) {
        if (answerWaiting()) {
            return false;
        }
        const auto piece = std::min(send_piece_bytes, bytes.size() - sent);
        if (SSL_write(ssl_.get(), bytes.data() + sent, static_cast<int>(piece)) != static_cast<int>(piece)) {
            ERR_clear_error();
            return false;
        }
    }
    return true;
}

void TlsConnection::closeSending()
{
    // Ends the TLS stream first and then the sending half of the TCP connection; the receiving
    // half stays open for an answer.
    SSL_shutdown(ssl_.get());
    ERR_clear_error();
    ::shutdown(socket_.fd(), SHUT_WR);
}

std::optional<std::string> TlsConnection::waitForClose(std::chrono::milliseconds limit)
{
    const auto deadline = clock_type::now() + limit;
    std::string received;
    // Bytes read earlier but not yet used belong to the result too. On a time-out they are dropped
    // with the rest.
    received.swap(buffer_);
    NonBlocking nonBlocking(socket_.fd());
    for (;;) {
        char chunk[16384];
        const int count = SSL_read(ssl_.get(), chunk, sizeof chunk);
        if (count > 0) {
            received.append(chunk, static_cast<std::size_t>(count));
            // Reads on until nothing is left before polling, because OpenSSL may hold decrypted
            // data that poll on the socket cannot see.
            continue;
        }
        if (classify(ssl_.get(), count) == Failure::closed) {
            return received;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now());
        if (left.count() <= 0) {
            return std::nullopt;
        }
        // The result of poll isn't needed: the next SSL_read finds out what happened, and the
        // deadline check ends the wait.
        pollfd ready{socket_.fd(), POLLIN, 0};
        ::poll(&ready, 1, static_cast<int>(left.count()));
    }
}

// `size` is the total buffer_ must hold, not the number of bytes to add; a read may bring in more
// than that.
void TlsConnection::fill(std::size_t size)
{
    while (buffer_.size() < size) {
        char chunk[16384];
        const int count = SSL_read(ssl_.get(), chunk, sizeof chunk);
        if (count <= 0) {
            if (classify(ssl_.get(), count) == Failure::would_block) {
                throw std::runtime_error("no answer within the time-out");
            }
            throw ConnectionClosed("the service closed the connection");
        }
        buffer_.append(chunk, static_cast<std::size_t>(count));
    }
}

std::string TlsConnection::takeLine()
{
    std::size_t end;
    while ((end = buffer_.find("\r\n")) == std::string::npos) {
        // Asking for one byte more than is held forces at least one further read. The search then
        // starts again from the front, so a line end split between two reads is found.
        fill(buffer_.size() + 1);
    }
    std::string line = buffer_.substr(0, end);
    buffer_.erase(0, end + 2);
    return line;
}

Reply TlsConnection::get(const std::string& path)
{
    send("GET " + path + " HTTP/1.1\r\nHost: localhost:" + std::to_string(port_) +
         "\r\nOrigin: https://localhost\r\nConnection: keep-alive\r\n\r\n");
    return readReply();
}

Reply TlsConnection::readReply()
{
    // Kept outside the try block so that a close before the first byte stays ConnectionClosed,
    // while a close in the middle of an answer becomes a plain runtime_error.
    fill(1);
    try {
        return parseReply();
    } catch (const ConnectionClosed& closed) {
        throw std::runtime_error(std::string("answer cut short: ") + closed.what());
    }
}

Reply TlsConnection::parseReply()
{
    Reply reply;
    const std::string status = takeLine();
    // "HTTP/1.1 200" is 12 characters long, with the status code at positions 9 to 11.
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
        // A value of spaces only is erased completely, because find_first_not_of then returns
        // npos.
        value.erase(0, value.find_first_not_of(' '));
        if (name == "content-length") {
            length = std::stoll(value);
        } else if (name == "transfer-encoding" && lower(value).find("chunked") != std::string::npos) {
            chunked = true;
        }
        // Names are stored in lower case; when a header is repeated, the last value wins.
        reply.headers[name] = value;
    }
    if (chunked) {
        for (;;) {
            // The size is hexadecimal and parsing stops at the first other character, such as the
            // ";" of an extension. "1a" gives 26, so 28 bytes are needed with the line end after
            // the data.
            const std::size_t size = std::stoul(takeLine(), nullptr, 16);
            fill(size + 2);
            reply.body.append(buffer_, 0, size);
            buffer_.erase(0, size + 2);
            // Tested after the erase, so the empty line behind the final "0" is gone from buffer_
            // before the next reply is read.
            if (size == 0) {
                break;
            }
        }
    } else if (length > 0) {
        // Takes exactly the announced length. With neither chunks nor a positive length the body
        // stays empty, and reading does not continue until the connection closes.
        fill(static_cast<std::size_t>(length));
        reply.body = buffer_.substr(0, static_cast<std::size_t>(length));
        buffer_.erase(0, static_cast<std::size_t>(length));
    }
    return reply;
}

}  // namespace orv::test
