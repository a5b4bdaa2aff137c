/*
 * Serves one accepted TLS connection with Boost.Beast and hands its requests, as http_request
 * objects of the C++ REST SDK, to the route the server finds for them. A session goes through
 * handshake, header, body, handler and answer, then back to the next header or on to the TLS
 * close. Handlers may answer on other threads; their replies are posted to the stream's executor,
 * where the session's state is changed. Pending operations hold a shared pointer to the session
 * and so keep it alive. A body is either collected before the handler runs or fed to it while it
 * runs.
 */
#include "vek/rest/HttpsConnection.hpp"

#include "framework/logging/Log.hpp"
#include "vek/rest/FrontLimits.hpp"
#include "vek/rest/HttpsServer.hpp"
#include "vek/rest/HttpsWire.hpp"
#include "vek/rest/SecretMask.hpp"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <cpprest/http_msg.h>
#include <cpprest/producerconsumerstream.h>

#include <limits>
#include <optional>
#include <sstream>

namespace orv::vek::rest::detail {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
namespace ssl = net::ssl;
namespace logging = framework::logging;
using tcp = net::ip::tcp;
using Stream = beast::ssl_stream<beast::tcp_stream>;
using Parser = http::request_parser<http::buffer_body>;
using Clock = std::chrono::steady_clock;

// Bytes read or written in one step of a body: each step is a hand-off to or from the body's
// reader or source on another thread, which costs more than the bytes below this size.
constexpr std::size_t piece_bytes = 256 * 1024;
// The most one TLS read gives: a record's plain text.
constexpr std::size_t tls_record_bytes = 16 * 1024;
// How long a closing connection waits for the peer's TLS close.
constexpr std::chrono::seconds tls_close_timeout{1};
// How often a streamed body that its reader has not caught up with is looked at again.
constexpr std::chrono::milliseconds reader_poll{5};

// Runs a continuation on the thread that completes its task (a handler's reply, a stream's read)
// instead of a thread of the HTTP library's pool.
struct InlineScheduler final : pplx::scheduler_interface {
    void schedule(pplx::TaskProc_t procedure, void* parameter) override { procedure(parameter); }
};

pplx::task_options inline_continuation()
{
    // Never destroyed: the I/O threads use it until they end at exit.
    static const auto* const scheduler = new std::shared_ptr<InlineScheduler>(std::make_shared<InlineScheduler>());
    return pplx::task_options(*scheduler);
}

// The field lookup gives an empty string for an absent header, which does not match; letter case
// is ignored.
bool expects_continue(const http::request_header<>& header)
{
    return beast::iequals(header[http::field::expect], "100-continue");
}

// One connection and the state of its current request and answer. Members are touched from the
// stream's executor after begin(), so code that runs elsewhere, such as a task continuation, has
// to post there first.
class Session final : public HttpsConnection, public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, std::shared_ptr<ssl::context> tls, std::shared_ptr<HttpsServer> server)
        : tls_(std::move(tls)),
          stream_(beast::tcp_stream(std::move(socket)), *tls_),
          server_(std::move(server)),
          readerTimer_(stream_.get_executor())
    {
        boost::system::error_code error;
        // The peer may already be gone; the address then stays empty and the handshake finds the
        // broken connection.
        const auto peer = lowest().socket().remote_endpoint(error);
        if (!error) {
            remote_ = peer.address().to_string();
        }
    }

    // Runs when the last pending operation or continuation lets go of the session, which may be on
    // a handler's thread.
    ~Session() override { server_->connectionEnded(this); }

    // Separate from the constructor because shared_from_this needs an owning shared pointer to
    // exist already.
    void begin()
    {
        server_->connectionStarted(shared_from_this());
        net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->handshake(); });
    }

    void close(bool now) override
    {
        // Posted because the caller may be on another thread; the captured pointer keeps the
        // session alive until the request to close has run.
        net::post(stream_.get_executor(), [self = shared_from_this(), now] { self->onClose(now); });
    }

private:
    // What the connection is doing: only a connection between requests may close at once.
    enum class Phase { handshake, idle, header, body, handling, writing, ended };

    beast::tcp_stream& lowest() { return beast::get_lowest_layer(stream_); }

    void onClose(bool now)
    {
        // With a request in progress the flag alone is set: write() then sends the answer without
        // keep-alive and onWritten() closes after it.
        closing_ = true;
        if (now || phase_ == Phase::handshake || phase_ == Phase::idle || phase_ == Phase::header) {
            end();
        }
    }

    void handshake()
    {
        // The server may have begun closing between the accept and this step.
        if (server_->closing()) {
            return end();
        }
        phase_ = Phase::handshake;
        lowest().expires_after(handshake_timeout);
        stream_.async_handshake(ssl::stream_base::server, [self = shared_from_this()](const beast::error_code& error) {
            if (error) {
                return self->end();
            }
            self->nextRequest();
        });
    }

    // Resets the state of one request. It runs after the handshake and after each answer that
    // keeps the connection, so whatever belongs to a single request has to be reset here or in
    // write().
    void nextRequest()
    {
        if (closing_ || server_->closing()) {
            return closeTls();
        }
        // A Beast parser reads a single message, so each request gets a new one.
        parser_.emplace();
        parser_->header_limit(max_header_bytes);
        // The route's limit is set once the path is known; a declared length past it is
        // answered with the route's headers.
        parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
        request_.reset();
        route_.reset();
        body_.clear();
        phase_ = Phase::idle;
        // The last read may have taken in the start of a pipelined request. Those bytes stay in
        // buffer_ and are parsed first; waiting for new bytes could stall, since the peer may send
        // nothing more.
        if (buffer_.size() > 0) {
            return readHeader();
        }
        // Idle until the first byte of the next request, then the header time-out.
        lowest().expires_after(server_->idleTimeout());
        stream_.async_read_some(buffer_.prepare(tls_record_bytes),
                                [self = shared_from_this()](const beast::error_code& error, std::size_t count) {
                                    if (error) {
                                        return self->end();
                                    }
                                    // The byte that ended the idle wait belongs to the header, so
                                    // it is committed for the parser to find.
                                    self->buffer_.commit(count);
                                    self->readHeader();
                                });
    }

    void readHeader()
    {
        phase_ = Phase::header;
        // One deadline covers the whole header block, so a peer that sends it byte by byte gains
        // no extra time.
        lowest().expires_after(header_timeout);
        http::async_read_header(stream_, buffer_, *parser_,
                                [self = shared_from_this()](const beast::error_code& error, std::size_t) {
                                    self->onHeader(error);
                                });
    }

    // Chooses the route and settles what can be refused before any more of the body is read. The
    // order matters: the target must parse before a route can be looked up, and the route gives
    // the body limit and the form of the refusal.
    void onHeader(const beast::error_code& error)
    {
        if (error) {
            return failRequest(error);
        }
        const auto& header = parser_->get();
        // Kept in members because write() needs both after the handler has run.
        keepAlive_ = header.keep_alive();
        headRequest_ = header.method() == http::verb::head;
        std::vector<utility::string_t> segments;
        try {
            request_ = make_request(header.base(), remote_);
            // The path is decoded before it is split, so an encoded slash separates too: "/a%2Fb"
            // gives the segments "a" and "b".
            segments = web::uri::split_path(web::uri::decode(request_->request_uri().path()));
        } catch (const std::exception&) {
            // The parser's message repeats the whole target.
            FRAMEWORK_LOG(logging::channel_core, logging::warning,
                          "Bad request target: " << logged_request_line(std::string(header.method_string()),
                                                                        std::string(header.target())));
            return answerBare(400);
        }
        route_ = server_->findRoute(segments);
        if (server_->closing()) {
            // The service stops: its listeners may already be gone, so no 404.
            if (route_) {
                return answerRoute(web::http::status_codes::ServiceUnavailable);
            }
            return answerBare(web::http::status_codes::ServiceUnavailable);
        }
        if (!route_) {
            FRAMEWORK_LOG(logging::channel_core, logging::warning,
                          logged_request_line(request_->method(), request_->request_uri().to_string())
                              << " not found");
            // Unread body bytes would be taken for the next request, so the connection is kept
            // only if the request is already complete, as a GET without a body is.
            closing_ = closing_ || !parser_->is_done();
            return write(web::http::http_response(web::http::status_codes::NotFound));
        }
        // Lets the request give its URI relative to the route's path, which HttpRequest copies.
        request_->_get_impl()->_set_listener_path(route_->path);
        const auto declared = parser_->content_length();
        // A declared length is refused before the body is read; a length equal to the limit
        // passes. With the default of 16 MiB, 16777216 is accepted and 16777217 gets 413. A
        // chunked body declares no length, so the parser's limit stops it while it arrives.
        if (declared && *declared > route_->maxBodyBytes) {
            return answerRoute(web::http::status_codes::RequestEntityTooLarge);
        }
        parser_->body_limit(route_->maxBodyBytes);
        // The interim answer comes after the checks above, so a client that waits for it does not
        // send a body that is refused anyway. It is left out when the body has already arrived or
        // there is none.
        if (!parser_->is_done() && expects_continue(header)) {
            // The text is held in a member because the buffer must stay valid until the write
            // completes.
            out_ = "HTTP/1.1 100 Continue\r\n\r\n";
            lowest().expires_after(server_->idleTimeout());
            return net::async_write(stream_, net::buffer(out_),
                                    [self = shared_from_this()](const beast::error_code& written, std::size_t) {
                                        self->out_.clear();
                                        if (written) {
                                            return self->end();
                                        }
                                        self->readBody();
                                    });
        }
        readBody();
    }

    void readBody()
    {
        phase_ = Phase::body;
        if (route_->streamedBody) {
            return startStreamedBody();
        }
        readCompleteBody();
    }

    // Parse errors are the client's: 431, 413 or 400, then the connection closes.
    void failRequest(const beast::error_code& error)
    {
        if (error == http::error::header_limit) {
            return answerBare(web::http::status_codes::RequestHeaderFieldsTooLarge);
        }
        if (error == http::error::body_limit) {
            // While the header is being read request_ is still empty and there is no route to ask
            // for its answer.
            return request_ ? answerRoute(web::http::status_codes::RequestEntityTooLarge)
                            : answerBare(web::http::status_codes::RequestEntityTooLarge);
        }
        // Beast's HTTP error category holds the parse errors but also these two, which mean that
        // the peer closed. Errors of other categories come from the transport or the time-out, and
        // nobody is left to answer.
        if (error.category() != http::make_error_code(http::error::bad_method).category() ||
            error == http::error::end_of_stream || error == http::error::partial_message) {
            // The peer left, timed out or broke the connection.
            return end();
        }
        FRAMEWORK_LOG(logging::channel_core, logging::debug, "Malformed request: " << error.message());
        answerBare(web::http::status_codes::BadRequest);
    }

    void answerBare(web::http::status_code status)
    {
        // The rest of the request may still be unread, so the connection cannot carry another one.
        closing_ = true;
        write(web::http::http_response(status));
    }

    // A limit of the route: its own answer, with its CORS headers.
    void answerRoute(web::http::status_code status)
    {
        closing_ = true;
        try {
            // Needs route_ and request_ to be set. If building the route's answer throws, the bare
            // status is sent instead.
            return write(route_->statusAnswer(status, request_->headers()));
        } catch (const std::exception& e) {
            FRAMEWORK_LOG_EXCEPTION(logging::channel_core, logging::warning, e);
        }
        write(web::http::http_response(status));
    }

    // Grows body_ by one piece per round, lets the parser write straight into the new part and
    // calls itself again until the parser is done, then hands the request over.
    void readCompleteBody()
    {
        if (parser_->is_done()) {
            return dispatch();
        }
        auto& body = parser_->get().body();
        const std::size_t used = body_.size();
        body_.resize(used + piece_bytes);
        body.data = body_.data() + used;
        body.size = piece_bytes;
        body.more = true;
        lowest().expires_after(server_->idleTimeout());
        http::async_read_some(stream_, buffer_, *parser_,
                              [self = shared_from_this(), used](beast::error_code error, std::size_t) {
                                  // The parser leaves in body.size the room it did not use. With
                                  // 1000 bytes read into an empty body, size is 261144 and body_
                                  // shrinks to 0 + 262144 - 261144 = 1000.
                                  self->body_.resize(used + piece_bytes - self->parser_->get().body().size);
                                  // need_buffer reports that the piece is full, not a failure; the
                                  // next round supplies a new one.
                                  if (error == http::error::need_buffer) {
                                      error = {};
                                  }
                                  if (error) {
                                      return self->failRequest(error);
                                  }
                                  self->readCompleteBody();
                              });
    }

    // Moves the request and its bytes out of the session, so the handler's copy is the one that
    // holds the body.
    void dispatch()
    {
        web::http::http_request request = std::move(*request_);
        request_.reset();
        set_request_body(request, std::move(body_));
        body_.clear();
        handOver(request);
    }

    // The route answers through the request; the answer is written on this connection's strand.
    void handOver(const web::http::http_request& request)
    {
        phase_ = Phase::handling;
        // Attached before the route is called, so even an answer given during the call goes
        // through this continuation. It posts instead of writing directly because it runs on
        // whichever thread replies.
        request.get_response().then(
            [self = shared_from_this()](pplx::task<web::http::http_response> answered) {
                web::http::http_response response;
                try {
                    response = answered.get();
                } catch (const std::exception& e) {
                    // The request was dropped without an answer.
                    FRAMEWORK_LOG(logging::channel_core, logging::warning, "A request got no answer: " << e.what());
                    response = web::http::http_response(web::http::status_codes::InternalError);
                }
                net::post(self->stream_.get_executor(), [self, response] { self->write(response); });
            },
            inline_continuation());
        try {
            route_->dispatch(request);
        } catch (const std::exception& e) {
            FRAMEWORK_LOG_EXCEPTION(logging::channel_core, logging::error, e);
            // The handler may have replied before it threw; that first answer then stands.
            request._get_impl()->_reply_if_not_already(web::http::status_codes::InternalError);
        }
    }

    // Starts the handler first and feeds the body while it runs. The copied http_request shares
    // its implementation object with the handler's, so bytes put into the sink reach the handler's
    // body stream.
    void startStreamedBody()
    {
        web::http::http_request request = *request_;
        const auto& impl = request._get_impl();
        impl->_prepare_to_receive_data();
        streamed_ = impl;
        streamSink_ = impl->outstream().streambuf();
        streamedBytes_ = 0;
        readerWaitSince_ = Clock::now();
        handOver(request);
        // handOver() has set the handling phase, but the body is still arriving.
        phase_ = Phase::body;
        feedStreamedBody();
    }

    // One round of the feeding loop: it finishes the body, waits for a slow reader, or reads the
    // next piece. An empty streamed_ means that the body was completed or failed meanwhile, and
    // the loop ends.
    void feedStreamedBody()
    {
        if (!streamed_) {
            return;
        }
        if (parser_->is_done()) {
            // Emptied before completion, so that write() does not take the finished body for one
            // that was left unread.
            const auto impl = std::move(streamed_);
            streamSink_ = {};
            impl->_complete(streamedBytes_);
            if (phase_ == Phase::body) {
                phase_ = Phase::handling;
            }
            return;
        }
        // The test comes before a read, so the buffer can pass its bound by one piece: with
        // 4194303 bytes waiting, up to 262144 more are still read.
        if (streamSink_.in_avail() >= streamed_body_buffer_bytes) {
            // The reader is behind: the network waits until it has caught up.
            if (Clock::now() - readerWaitSince_ > server_->idleTimeout()) {
                closing_ = true;
                return failStreamedBody("The request body was not read in time.");
            }
            readerTimer_.expires_after(reader_poll);
            return readerTimer_.async_wait([self = shared_from_this()](const beast::error_code& error) {
                if (!error) {
                    self->feedStreamedBody();
                }
            });
        }
        // There is room again, so the allowance for a slow reader starts afresh.
        readerWaitSince_ = Clock::now();
        incoming_.resize(piece_bytes);
        auto& body = parser_->get().body();
        body.data = incoming_.data();
        body.size = incoming_.size();
        body.more = true;
        lowest().expires_after(server_->idleTimeout());
        http::async_read_some(stream_, buffer_, *parser_,
                              [self = shared_from_this()](beast::error_code error, std::size_t) {
                                  self->onStreamedPiece(error);
                              });
    }

    void onStreamedPiece(beast::error_code error)
    {
        // The piece's size less the room left over; bytes can arrive together with an error, so
        // they are delivered before the error is looked at.
        const std::size_t got = incoming_.size() - parser_->get().body().size;
        if (error == http::error::need_buffer) {
            error = {};
        }
        if (got > 0 && streamed_) {
            try {
                // Waiting for the put to finish lets the next round reuse incoming_.
                streamSink_.putn_nocopy(incoming_.data(), got).get();
                streamedBytes_ += got;
            } catch (const std::exception& e) {
                // The reader closed the body: the rest is not wanted.
                FRAMEWORK_LOG(logging::channel_core, logging::debug, "A streamed body was closed: " << e.what());
                closing_ = true;
                return failStreamedBody("The request body was closed by its reader.");
            }
        }
        if (error) {
            closing_ = true;
            failStreamedBody(error == http::error::body_limit ? "The request body is larger than its listener allows."
                                                               : "The request body ended early: " + error.message());
            if (phase_ == Phase::body) {
                // Still no answer: the handler answers what its reads raised.
                phase_ = Phase::handling;
            }
            return;
        }
        feedStreamedBody();
    }

    // Ends the body with an exception, which wakes a handler waiting for more bytes. Does nothing
    // once the body has been completed or failed, so callers need not check.
    void failStreamedBody(const std::string& message)
    {
        if (!streamed_) {
            return;
        }
        const auto impl = std::move(streamed_);
        streamSink_ = {};
        impl->_complete(streamedBytes_, std::make_exception_ptr(web::http::http_exception(message)));
    }

    // Starts the answer. A reply that comes after the connection has ended is dropped here.
    void write(const web::http::http_response& response)
    {
        if (phase_ == Phase::ended) {
            return;
        }
        if (streamed_) {
            // Answered before its body ended: the rest is not read.
            closing_ = true;
            abortAfterWrite_ = true;
            failStreamedBody("The request was answered before its body was read.");
        }
        phase_ = Phase::writing;
        // Decided once, before the head is made, and stored in closing_, so that onWritten()
        // closes after an answer whose head was made without keep-alive.
        const bool keepAlive = keepAlive_ && !closing_ && !server_->closing();
        closing_ = !keepAlive;
        ResponseHead head = make_response_head(response, headRequest_, keepAlive);
        out_ = std::move(head.text);
        // Without a known length the body goes out in chunks and remaining_ stays empty.
        remaining_ = head.length;
        chunked_ = !head.length;
        if (!head.hasBody) {
            return send(true);
        }
        // The session holds the stream buffer itself, since the response object may be gone before
        // the body has been read.
        source_ = response.body().streambuf();
        readPiece();
    }

    void readPiece()
    {
        // Never asks for more than the announced length, so a source that holds more cannot write
        // into the next answer.
        const std::size_t wanted = remaining_ ? static_cast<std::size_t>(std::min<std::uint64_t>(*remaining_, piece_bytes))
                                              : piece_bytes;
        piece_.resize(wanted);
        pplx::task<std::size_t> read = source_.getn(piece_.data(), wanted);
        // A read that is already complete is handled in place, which saves a trip through the
        // executor.
        if (read.is_done()) {
            return onPiece(read);
        }
        read.then(
            [self = shared_from_this()](pplx::task<std::size_t> done) {
                net::post(self->stream_.get_executor(), [self, done] { self->onPiece(done); });
            },
            inline_continuation());
    }

    void onPiece(pplx::task<std::size_t> read)
    {
        std::size_t got = 0;
        try {
            got = read.get();
        } catch (const std::exception& e) {
            FRAMEWORK_LOG(logging::channel_core, logging::warning, "An answer's body cannot be read: " << e.what());
            abortAfterWrite_ = true;
        }
        if (got == 0) {
            if (remaining_ && *remaining_ > 0) {
                // Shorter than its length: the peer must see the answer break off.
                abortAfterWrite_ = true;
            } else if (chunked_) {
                out_ += "0\r\n\r\n";
            }
            return send(true);
        }
        if (chunked_) {
            std::ostringstream size;
            // The chunk size is written in hexadecimal: 4096 bytes give "1000".
            size << std::hex << got << "\r\n";
            out_ += size.str();
        }
        out_.append(reinterpret_cast<const char*>(piece_.data()), got);
        if (chunked_) {
            out_ += "\r\n";
        }
        if (remaining_) {
            *remaining_ -= got;
            if (*remaining_ == 0) {
                return send(true);
            }
        }
        // Small pieces are gathered behind the head into one write; only from 256 KiB on is the
        // text sent before the body has ended.
        if (out_.size() >= piece_bytes) {
            return send(false);
        }
        readPiece();
    }

    // `last` tells onWritten() whether the answer is complete. out_ must not change until then,
    // because the write refers to its bytes.
    void send(bool last)
    {
        lowest().expires_after(server_->idleTimeout());
        net::async_write(stream_, net::buffer(out_),
                         [self = shared_from_this(), last](const beast::error_code& error, std::size_t) {
                             self->onWritten(error, last);
                         });
    }

    void onWritten(const beast::error_code& error, bool last)
    {
        out_.clear();
        if (error || abortAfterWrite_) {
            return end();
        }
        if (!last) {
            return readPiece();
        }
        // Lets go of the body's source now, not when the next answer replaces it.
        source_ = {};
        piece_.clear();
        if (closing_) {
            return closeTls();
        }
        nextRequest();
    }

    // Ends the connection in order. The phase is set first, so that a late reply or a second end()
    // does nothing while the shutdown runs; the socket is closed whether the peer answers or the
    // time-out passes.
    void closeTls()
    {
        phase_ = Phase::ended;
        lowest().expires_after(tls_close_timeout);
        stream_.async_shutdown([self = shared_from_this()](const beast::error_code&) { self->release(); });
    }

    // Closes without a TLS shutdown. Several pending operations may fail and each call this; only
    // the first call has an effect.
    void end()
    {
        if (phase_ == Phase::ended) {
            return;
        }
        phase_ = Phase::ended;
        release();
    }

    // Closing the socket makes pending operations complete with an error, and so they give up
    // their hold on the session.
    void release()
    {
        failStreamedBody("The connection closed.");
        readerTimer_.cancel();
        lowest().close();
    }

    std::shared_ptr<ssl::context> tls_;
    // Declared after tls_, because it is built from that context, and before readerTimer_, which
    // takes its executor.
    Stream stream_;
    std::shared_ptr<HttpsServer> server_;
    net::steady_timer readerTimer_;
    std::string remote_;
    // Kept across requests, since it may already hold the start of the next one.
    beast::flat_buffer buffer_;
    Phase phase_ = Phase::handshake;
    bool closing_ = false;
    // Ends the connection when a write completes, without the TLS close.
    bool abortAfterWrite_ = false;

    // The request being read.
    std::optional<Parser> parser_;
    std::optional<web::http::http_request> request_;
    // Shared, so the route stays valid for this request even if the server drops it meanwhile.
    std::shared_ptr<const HttpsRoute> route_;
    bool keepAlive_ = true;
    bool headRequest_ = false;
    std::vector<unsigned char> body_;

    // A streamed body: the request its pieces go to, while they do.
    std::shared_ptr<web::http::details::_http_request> streamed_;
    concurrency::streams::streambuf<std::uint8_t> streamSink_;
    std::uint64_t streamedBytes_ = 0;
    std::vector<unsigned char> incoming_;
    Clock::time_point readerWaitSince_;

    // The answer being written.
    std::string out_;
    concurrency::streams::streambuf<std::uint8_t> source_;
    std::vector<unsigned char> piece_;
    // Body bytes still to be sent; empty for a chunked answer.
    std::optional<std::uint64_t> remaining_;
    bool chunked_ = false;
};

}  // namespace

void HttpsConnection::start(tcp::socket socket, std::shared_ptr<ssl::context> tls, std::shared_ptr<HttpsServer> server)
{
    // No owner is kept here: the operations started by begin() hold the session from now on.
    std::make_shared<Session>(std::move(socket), std::move(tls), std::move(server))->begin();
}

}  // namespace orv::vek::rest::detail
