/*
 * Builds a table of named clients that send broken, oversized or abandoned traffic to a port and
 * raise when the service reacts otherwise than expected. The HTTP cases write raw request text
 * over TLS and, but for the body cut short, go through expect_refusal, which wants a given status
 * and then a close. The flood cases use bare TCP from several threads and judge no answer: they
 * fail only when a socket operation throws. The entries share no mutable state, so each can run
 * alone and in any order.
 */
#include "support/HostileClients.hpp"

#include "support/LoopbackSocket.hpp"
#include "support/TlsConnection.hpp"
#include "vek/rest/FrontLimits.hpp"

#include <openssl/bio.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace orv::test {
namespace {

using clock_type = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

// How long any answer or close may take.
constexpr seconds answer_timeout{10};
// How soon a body the service refuses by its declared length is answered.
constexpr milliseconds refusal_by_length_limit{1000};
// How soon the service closes after an error answer or after the client closed.
constexpr milliseconds close_after_error_limit{3000};
// Well beyond the front's body and header block limits.
constexpr long long declared_body_bytes = 1024LL * 1024 * 1024;
constexpr std::size_t long_header_line_bytes = 100 * 1024;
// These stop the build once the service's limits grow to the sizes sent here, because the refusals
// would then no longer be due.
static_assert(declared_body_bytes > static_cast<long long>(vek::rest::default_max_body_bytes));
static_assert(long_header_line_bytes > vek::rest::max_header_bytes);
// Of the declared body, the client sends only this much before it expects the answer.
constexpr std::size_t sent_body_bytes = 64 * 1024;
// Keep this a multiple of `flood_threads`: each thread opens the integer quotient, 2000 / 4 = 500.
// The names in hostile_clients spell the total out and have to change with it.
constexpr int flood_connections = 2000;
constexpr int flood_threads = 4;

constexpr char page_origin[] = "https://localhost";
// A path of the readers' listener, which takes requests with a body on its subtree.
constexpr char body_path[] = "/v2/card-readers";

// `fields` is empty or whole lines, each ending in CRLF; the CRLF added after it then makes the
// blank line that ends the header block.
std::string request_head(int port, const std::string& method, const std::string& path, const std::string& fields)
{
    return method + " " + path + " HTTP/1.1\r\nHost: localhost:" + std::to_string(port) + "\r\nOrigin: " +
           page_origin + "\r\n" + fields + "\r\n";
}

// `chunks` goes out as it stands, size lines and final chunk included, so that a caller can break
// the framing.
std::string chunked_post(int port, const std::string& chunks)
{
    return request_head(port, "POST", body_path, "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n") +
           chunks;
}

std::string describe(const Reply& reply)
{
    return std::to_string(reply.status) + " (" + reply.body.substr(0, 200) + ")";
}

// Sends `request` on a connection of its own and expects one of the `expected` statuses, then the
// close of the connection; returns the answer.
Reply expect_refusal(int port, const std::string& certificate, const std::string& request,
                     std::initializer_list<int> expected)
{
    TlsConnection connection(port, certificate, answer_timeout);
    connection.sendUntilAnswered(request);
    const Reply reply = connection.readReply();
    // `expected` must not be empty, as the message reads its first element; for {413, 400} it
    // names 413 alone.
    if (std::find(expected.begin(), expected.end(), reply.status) == expected.end()) {
        throw std::runtime_error("answered " + describe(reply) + " instead of " + std::to_string(*expected.begin()));
    }
    // Only the close itself counts here. Bytes that waitForClose hands back are not looked at,
    // unlike in body_ending_early.
    if (!connection.waitForClose(close_after_error_limit)) {
        throw std::runtime_error("kept the connection open after answering " + std::to_string(reply.status));
    }
    return reply;
}

// The chunk size 1000 is hexadecimal and announces 4096 bytes, but only the 14 of the JSON text
// follow before the client stops sending. The service has to close without any reply.
void body_ending_early(int port, const std::string& certificate)
{
    TlsConnection connection(port, certificate, answer_timeout);
    connection.send(chunked_post(port, "1000\r\n{\"reader\":\"a\"}"));
    connection.closeSending();
    const auto answer = connection.waitForClose(close_after_error_limit);
    if (!answer) {
        throw std::runtime_error("kept the connection open after the client closed it in the middle of a chunk");
    }
    // An empty result means no close in time, an empty string a close with nothing sent before it.
    if (!answer->empty()) {
        throw std::runtime_error("answered a request cut short: " + answer->substr(0, 200));
    }
}

void declared_body_beyond_limit(int port, const std::string& certificate)
{
    const std::string request =
        request_head(port, "POST", body_path,
                     "Content-Type: application/octet-stream\r\nContent-Length: " +
                         std::to_string(declared_body_bytes) + "\r\n") +
        std::string(sent_body_bytes, 'x');
    // The span takes in connecting, the TLS handshake, the answer and the close, so all of them
    // have to fit into `refusal_by_length_limit`.
    const auto begin = clock_type::now();
    const Reply reply = expect_refusal(port, certificate, request, {413});
    const auto took = std::chrono::duration_cast<milliseconds>(clock_type::now() - begin);
    if (took > refusal_by_length_limit) {
        throw std::runtime_error("answered 413 only after " + std::to_string(took.count()) + " ms");
    }
    // The page's origin has no port and so differs from the service's. Without this header a
    // browser would hide the 413 from the page's script.
    const auto origin = reply.headers.find("access-control-allow-origin");
    if (origin == reply.headers.end() || origin->second != page_origin) {
        throw std::runtime_error("answered 413 without Access-Control-Allow-Origin: " + std::string(page_origin));
    }
}

// The first flight of a real TLS client: a ClientHello for "localhost".
std::string client_hello()
{
    std::unique_ptr<SSL_CTX, void (*)(SSL_CTX*)> context(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
    std::unique_ptr<SSL, void (*)(SSL*)> ssl(SSL_new(context.get()), SSL_free);
    // Memory BIOs stand in for a socket. SSL_set_bio hands both to `ssl`, which frees them, so
    // `written` must not be freed here.
    BIO* written = BIO_new(BIO_s_mem());
    SSL_set_bio(ssl.get(), BIO_new(BIO_s_mem()), written);
    SSL_set_tlsext_host_name(ssl.get(), "localhost");
    SSL_connect(ssl.get());  // waits for the server's answer: the hello stays in `written`
    char* data = nullptr;
    const long size = BIO_get_mem_data(written, &data);
    if (size <= 0) {
        throw std::runtime_error("no ClientHello written");
    }
    // Copied, since `data` points into the BIO that goes away with `ssl`.
    return std::string(data, static_cast<std::size_t>(size));
}

// `flood_connections` TCP connections, spread over a few threads, each handed to `misbehave`
// and closed.
void flood(int port, const std::function<void(LoopbackSocket&)>& misbehave)
{
    std::mutex guard;
    // An exception leaving a thread's function would end the program, so it is carried to the
    // caller here. A failing thread gives up its remaining connections while the others go on, and
    // the last failure stored wins.
    std::exception_ptr failure;
    std::vector<std::thread> threads;
    for (int t = 0; t < flood_threads; ++t) {
        threads.emplace_back([&] {
            try {
                for (int i = 0; i < flood_connections / flood_threads; ++i) {
                    LoopbackSocket socket(port, answer_timeout);
                    misbehave(socket);
                }
            } catch (...) {
                const std::lock_guard<std::mutex> lock(guard);
                failure = std::current_exception();
            }
        });
    }
    // After the joins no thread can write `failure` any more, so it is read without the lock.
    for (auto& thread : threads) {
        thread.join();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

}  // namespace

std::vector<HostileClient> hostile_clients()
{
    // The flood entries ignore the certificate because none of them completes a TLS handshake.
    return {
        {"chunk size -1",
         [](int port, const std::string& certificate) {
             expect_refusal(port, certificate, chunked_post(port, "-1\r\n{}\r\n0\r\n\r\n"), {400});
         }},
        {"chunk size ffffffffffffffff",
         [](int port, const std::string& certificate) {
             // This is 2^64 - 1, valid hexadecimal but far too large, so both "too large" and
             // "malformed" are accepted.
             expect_refusal(port, certificate, chunked_post(port, "ffffffffffffffff\r\n{}\r\n0\r\n\r\n"), {413, 400});
         }},
        {"chunk larger than its data, then close", body_ending_early},
        {"declared body of 1 GiB", declared_body_beyond_limit},
        {"header line of 100 KiB",
         [](int port, const std::string& certificate) {
             expect_refusal(port, certificate,
                            request_head(port, "GET", "/v2", "X-Filler: " + std::string(long_header_line_bytes, 'a') + "\r\n"),
                            {431});
         }},
        {"2000 connections closed at once", [](int port, const std::string&) { flood(port, [](LoopbackSocket&) {}); }},
        {"2000 connections reset",
         [](int port, const std::string&) { flood(port, [](LoopbackSocket& socket) { socket.resetOnClose(); }); }},
        {"2000 connections closed in the middle of the ClientHello",
         [](int port, const std::string&) {
             const std::string hello = client_hello();
             // Half a hello leaves the handshake message incomplete when the socket closes. One
             // hello serves all connections, and the reference to `half` holds because flood joins
             // its threads before it returns.
             const std::string half = hello.substr(0, hello.size() / 2);
             flood(port, [&half](LoopbackSocket& socket) { socket.send(half); });
         }},
    };
}

}  // namespace orv::test
