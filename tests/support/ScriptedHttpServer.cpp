/*
 * Accepts loopback connections, plain or TLS, and plays back a list of steps chosen by the target
 * of the request it reads. A connection goes from accept through an optional handshake and one
 * request head to run(), which carries out a step and moves on when that step has completed.
 * Connections are worked on by the one thread that runs the io_context, so they need no lock of
 * their own. Test threads share the request and held lists with it under a mutex, and release()
 * posts its work to that thread instead of running it.
 */
#include "support/ScriptedHttpServer.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <functional>
#include <mutex>
#include <thread>

namespace orv::test {

namespace asio = boost::asio;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

// The mutex guards requests, hung and held while the thread runs; handler, secure and tls are set
// before it starts and are read without a lock. io is declared before the acceptor and the
// connection lists, so it outlives the sockets and timers they hold.
struct ScriptedHttpServer::impl {
    Handler handler;
    bool secure = false;
    asio::io_context io;
    ssl::context tls{ssl::context::tls_server};
    tcp::acceptor acceptor{io};
    std::mutex mutex;
    std::vector<std::string> requests;
    std::vector<std::shared_ptr<void>> hung;
    // Connections waiting in a hold step, each with what goes on when it is released.
    std::vector<std::function<void()>> held;
    std::thread thread;

    void accept();
};

namespace {

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(ScriptedHttpServer::impl& server, tcp::socket socket)
        : server_(server), stream_(std::move(socket), server.tls), timer_(server.io)
    {
    }

    void start()
    {
        if (!server_.secure) {
            return readRequest();
        }
        stream_.async_handshake(ssl::stream_base::server, [self = shared_from_this()](const error_code& ec) {
            if (!ec) {
                self->readRequest();
            }
        });
    }

private:
    // Runs the operation at once on the TLS stream or on the TCP socket inside it, so reads and
    // writes are written once for both modes. Because the call is immediate, the operation may
    // capture plain this; the completion handlers inside it run later and capture a shared
    // pointer.
    template <class Operation>
    void withStream(Operation&& operation)
    {
        if (server_.secure) {
            operation(stream_);
        } else {
            operation(stream_.next_layer());
        }
    }

    void readRequest()
    {
        withStream([this](auto& stream) {
            asio::async_read_until(stream, buffer_, "\r\n\r\n", [self = shared_from_this()](const error_code& ec, std::size_t size) {
                if (!ec) {
                    self->onRequest(size);
                }
            });
        });
    }

    void onRequest(std::size_t size)
    {
        // size ends with the blank line, while the buffer may already hold bytes after it; those
        // are left out of the head.
        std::string head(asio::buffers_begin(buffer_.data()), asio::buffers_begin(buffer_.data()) + static_cast<std::ptrdiff_t>(size));
        // For "GET /slow HTTP/1.1" the first space is at 3, so the target starts at 4; the next
        // space is at 9, which gives the 5 characters "/slow".
        const auto targetStart = head.find(' ') + 1;
        const std::string target = head.substr(targetStart, head.find(' ', targetStart) - targetStart);
        {
            // The head is recorded before the answer begins, so a client that has its answer finds
            // its request in requests(). The lock ends before the handler is called, so a handler
            // may call requests() itself.
            std::lock_guard<std::mutex> lock(server_.mutex);
            server_.requests.push_back(head);
        }
        script_ = server_.handler(target);
        run(0);
    }

    // Carries out the step at index. A finished send or a released hold continues with index + 1;
    // the end of the script closes the socket, so an empty script closes without an answer.
    void run(std::size_t index)
    {
        if (index == script_.size()) {
            return closeSocket();
        }
        const auto& step = script_[index];
        switch (step.kind) {
        case ScriptedHttpServer::Step::send:
            withStream([this, index](auto& stream) {
                // The write refers to the string inside script_ without copying it, so script_
                // must stay unchanged while it is pending; self keeps it alive.
                asio::async_write(stream, asio::buffer(script_[index].data),
                                  [self = shared_from_this(), index](const error_code& ec, std::size_t) {
                                      if (!ec) {
                                          self->run(index + 1);
                                      }
                                  });
            });
            break;
        case ScriptedHttpServer::Step::hang: {
            std::lock_guard<std::mutex> lock(server_.mutex);
            // Without this reference the connection would be destroyed once the current handler
            // returns, and the client would see a close instead of silence.
            server_.hung.push_back(shared_from_this());
            break;
        }
        case ScriptedHttpServer::Step::hold: {
            std::lock_guard<std::mutex> lock(server_.mutex);
            // Nothing is pending on the connection now; the stored function keeps it alive and
            // remembers where to go on.
            server_.held.push_back([self = shared_from_this(), index] { self->run(index + 1); });
            break;
        }
        case ScriptedHttpServer::Step::close:
            closeSocket();
            break;
        case ScriptedHttpServer::Step::tls_close:
            // The socket is closed whether or not the TLS shutdown succeeds.
            stream_.async_shutdown([self = shared_from_this()](const error_code&) { self->closeSocket(); });
            break;
        case ScriptedHttpServer::Step::repeat:
            sendAgain(index);
            break;
        }
    }

    // Ends when a write fails: the client has gone.
    void sendAgain(std::size_t index)
    {
        withStream([this, index](auto& stream) {
            asio::async_write(stream, asio::buffer(script_[index].data),
                              [self = shared_from_this(), index](const error_code& ec, std::size_t) {
                                  if (!ec) {
                                      // Even an interval of 0 goes through the timer, so the
                                      // thread can serve other connections between two writes. The
                                      // interval counts from the end of a write, so a slow reader
                                      // also slows the repetition.
                                      self->timer_.expires_after(self->script_[index].interval);
                                      self->timer_.async_wait([self, index](const error_code& waited) {
                                          if (!waited) {
                                              self->sendAgain(index);
                                          }
                                      });
                                  }
                              });
        });
    }

    void closeSocket()
    {
        error_code ignored;
        stream_.next_layer().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.next_layer().close(ignored);
    }

    ScriptedHttpServer::impl& server_;
    ssl::stream<tcp::socket> stream_;
    asio::streambuf buffer_;
    ScriptedHttpServer::Script script_;
    asio::steady_timer timer_;
};

}  // namespace

void ScriptedHttpServer::impl::accept()
{
    // Pending handlers live in the server's own I/O service, so they hold it by plain pointer.
    acceptor.async_accept([this](const error_code& ec, tcp::socket socket) {
        if (ec) {
            return;
        }
        std::make_shared<Connection>(*this, std::move(socket))->start();
        accept();
    });
}

ScriptedHttpServer::ScriptedHttpServer(Handler handler, std::optional<TlsIdentity> tls) : impl_(std::make_unique<impl>())
{
    impl_->handler = std::move(handler);
    if (tls) {
        impl_->secure = true;
        impl_->tls.use_certificate_chain(asio::buffer(tls->certificatePem));
        impl_->tls.use_private_key(asio::buffer(tls->privateKeyPem), ssl::context::pem);
    }
    // Port 0 lets the kernel pick a free port; port() reads it back from the bound acceptor.
    const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    impl_->acceptor.open(endpoint.protocol());
    impl_->acceptor.bind(endpoint);
    impl_->acceptor.listen();
    // An accept must be pending before the thread starts, or io.run() would find no work and
    // return at once.
    impl_->accept();
    impl_->thread = std::thread([server = impl_.get()] { server->io.run(); });
}

ScriptedHttpServer::~ScriptedHttpServer()
{
    // Stopping makes run() return although operations are still pending. After the join no other
    // thread uses the lists, so they are cleared without the mutex.
    impl_->io.stop();
    impl_->thread.join();
    impl_->hung.clear();
    impl_->held.clear();
}

unsigned short ScriptedHttpServer::port() const
{
    return impl_->acceptor.local_endpoint().port();
}

std::string ScriptedHttpServer::url(const std::string& target) const
{
    return std::string(impl_->secure ? "https" : "http") + "://127.0.0.1:" + std::to_string(port()) + target;
}

void ScriptedHttpServer::release()
{
    // Taking the whole list under the lock makes heldConnections() drop to 0 at once; a connection
    // that reaches a hold step later waits for the next release().
    std::vector<std::function<void()>> held;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        held.swap(impl_->held);
    }
    for (auto& resume : held) {
        asio::post(impl_->io, std::move(resume));
    }
}

std::size_t ScriptedHttpServer::heldConnections() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->held.size();
}

std::vector<std::string> ScriptedHttpServer::requests() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->requests;
}

std::string ScriptedHttpServer::response(int status, const std::string& reason, const std::string& body,
                                         const std::vector<std::string>& extraHeaders)
{
    std::string text = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
    bool hasLength = false;
    for (const auto& header : extraHeaders) {
        text += header + "\r\n";
        // A length is computed unless a header already settles how the body ends; the match is
        // case-sensitive. Status 200, "OK" and body "hello" without extra headers give
        // "Content-Length: 5", while a given "Content-Length: 9" stands and announces more than is
        // sent.
        hasLength = hasLength || header.rfind("Content-Length:", 0) == 0 || header.rfind("Transfer-Encoding:", 0) == 0 ||
                    header == "Connection: close";
    }
    if (!hasLength) {
        text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    }
    return text + "\r\n" + body;
}

}  // namespace orv::test
