/*
 * Each accepted connection becomes a Session on its own strand, running handshake, read, answer
 * and write as a chain of asynchronous steps that returns to read while the connection is kept
 * alive. Every step binds a shared_ptr to its handler, so a Session lives while an operation is
 * pending and its socket closes when the chain ends. Impl owns the TLS context, the answer and the
 * threads; sessions only refer to the answer, so it must outlive them.
 */
#include "BareBeastServer.hpp"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <openssl/ssl.h>

#include <chrono>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace orv::bench {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;

// Handshake, a request, a write or an idle keep-alive connection.
constexpr std::chrono::seconds io_timeout{30};

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket&& socket, ssl::context& context, const BareBeastServer::Answer& answer)
        : stream_(std::move(socket), context), answer_(answer)
    {
    }

    // Must not be called from the constructor, where shared_from_this has no owner yet. The accept
    // handler runs outside the connection's strand, so the first step is dispatched onto it.
    void run()
    {
        net::dispatch(stream_.get_executor(), beast::bind_front_handler(&Session::handshake, shared_from_this()));
    }

private:
    void handshake()
    {
        beast::get_lowest_layer(stream_).expires_after(io_timeout);
        stream_.async_handshake(ssl::stream_base::server,
                                beast::bind_front_handler(&Session::onHandshake, shared_from_this()));
    }

    void onHandshake(beast::error_code error)
    {
        if (!error) {
            read();
        }
    }

    // The deadline set here also covers the answer's write, because onRead sets no new one: a
    // request complete after 20 s leaves 10 s for the write.
    void read()
    {
        // Fields of the previous request must not linger in the message. buffer_ is kept, as it
        // may already hold the start of the next request.
        request_ = {};
        beast::get_lowest_layer(stream_).expires_after(io_timeout);
        http::async_read(stream_, buffer_, request_, beast::bind_front_handler(&Session::onRead, shared_from_this()));
    }

    void onRead(beast::error_code error, std::size_t)
    {
        if (error == http::error::end_of_stream) {
            return shutdown();
        }
        if (error) {
            return;
        }
        // The whole target is compared, query included: with the path /a, a GET of /a?b gets 404.
        const bool found = request_.method() == http::verb::get && request_.target() == answer_.path;
        response_ = {};
        response_.version(request_.version());
        response_.result(found ? http::status::ok : http::status::not_found);
        if (found) {
            response_.set(http::field::content_type, answer_.contentType);
            response_.body() = answer_.body;
        }
        // Follows version(), because the header that expresses keep-alive differs between HTTP/1.0
        // and 1.1. prepare_payload() then derives Content-Length from the finished body, 0 for a
        // 404.
        response_.keep_alive(request_.keep_alive());
        response_.prepare_payload();
        http::async_write(stream_, response_, beast::bind_front_handler(&Session::onWrite, shared_from_this()));
    }

    void onWrite(beast::error_code error, std::size_t)
    {
        if (error) {
            return;
        }
        if (!response_.keep_alive()) {
            return shutdown();
        }
        read();
    }

    void shutdown()
    {
        beast::get_lowest_layer(stream_).expires_after(io_timeout);
        stream_.async_shutdown([self = shared_from_this()](beast::error_code) {});
    }

    beast::ssl_stream<beast::tcp_stream> stream_;
    const BareBeastServer::Answer& answer_;
    beast::flat_buffer buffer_;
    http::request<http::string_body> request_;
    http::response<http::string_body> response_;
};

}  // namespace

struct BareBeastServer::Impl {
    Impl(int port, const std::string& chain, const std::string& key, Answer answer)
        : answer(std::move(answer)), acceptor(io)
    {
        SSL_CTX* native = context.native_handle();
        static const unsigned char sessionContext[] = "bare-beast";
        // OpenSSL resumes a session only under the id context it was made in. The size less one
        // drops the terminating zero, leaving 10 bytes.
        if (SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION) != 1 ||
            SSL_CTX_set_max_proto_version(native, TLS1_3_VERSION) != 1 ||
            SSL_CTX_set_session_id_context(native, sessionContext, sizeof sessionContext - 1) != 1) {
            throw std::runtime_error("cannot set up the TLS context");
        }
        context.use_certificate_chain(net::buffer(chain));
        context.use_private_key(net::buffer(key), ssl::context::pem);

        const tcp::endpoint endpoint(net::ip::address_v4::loopback(), static_cast<unsigned short>(port));
        acceptor.open(endpoint.protocol());
        acceptor.set_option(net::socket_base::reuse_address(true));
        acceptor.bind(endpoint);
        acceptor.listen(net::socket_base::max_listen_connections);
        // Read back after the bind, since for port 0 the system has chosen the number.
        boundPort = acceptor.local_endpoint().port();
        // Queued before the threads start, because run() returns at once when the I/O context has
        // no work.
        accept();
        for (int t = 0; t < io_threads; ++t) {
            threads.emplace_back([this] { io.run(); });
        }
    }

    ~Impl()
    {
        // The threads are joined before any member is destroyed, since running handlers use the
        // acceptor, the context and the answer.
        io.stop();
        for (auto& thread : threads) {
            thread.join();
        }
    }

    void accept()
    {
        // With a strand per connection, the handlers of one Session never overlap although several
        // threads run the context.
        acceptor.async_accept(net::make_strand(io), [this](beast::error_code error, tcp::socket socket) {
            if (!error) {
                // Without it the TLS 1.3 session tickets and the answer wait for a delayed ACK.
                socket.set_option(tcp::no_delay(true), error);
                std::make_shared<Session>(std::move(socket), context, answer)->run();
            }
            if (acceptor.is_open()) {
                accept();
            }
        });
    }

    // Declared before the I/O context, whose end destroys the connections that refer to them.
    const Answer answer;
    ssl::context context{ssl::context::tls_server};
    net::io_context io{io_threads};
    tcp::acceptor acceptor;
    int boundPort = 0;
    std::vector<std::thread> threads;
};

BareBeastServer::BareBeastServer(int port, const std::string& certificateChainPem, const std::string& privateKeyPem,
                                 Answer answer)
try : impl_(std::make_unique<Impl>(port, certificateChainPem, privateKeyPem, std::move(answer))) {
} catch (const boost::system::system_error& e) {
    // Only Boost's errors get this prefix; the runtime_error from the TLS setup passes through
    // unchanged.
    throw std::runtime_error(std::string("bare Beast server: ") + e.what());
}

BareBeastServer::~BareBeastServer() = default;

int BareBeastServer::port() const
{
    return impl_->boundPort;
}

}  // namespace orv::bench
