/*
 * Downloads http and https URLs into files, with one background thread for all downloads of a
 * FileDownloader. download posts a Download to that thread, and its handlers then run there one
 * after the other, so its state needs no lock. Each handler stops the inactivity timer, checks
 * whether the download has ended, and arms the timer again for the next step. Timers only set a
 * flag and abort the pending operation, whose handler then calls finish. Destroying the
 * FileDownloader stops the loop, and a download still pending is released without its callback
 * being called.
 */
#include "vek/server/FileDownloader.hpp"

#include "framework/logging/Log.hpp"
#include "vek/server/DownloadError.hpp"
#include "vek/server/HttpStatusError.hpp"
#include "vek/server/PartFile.hpp"
#include "vek/server/Url.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/optional.hpp>

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <array>
#include <optional>
#include <thread>

namespace orv::vek::server {
namespace {

namespace asio = boost::asio;
namespace ssl = asio::ssl;
namespace http = boost::beast::http;
namespace logging = framework::logging;
namespace errc = boost::system::errc;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

constexpr int max_redirects = 5;
constexpr std::size_t chunk_size = 4096;

bool is_supported_scheme(const std::string& scheme)
{
    return scheme == "http" || scheme == "https";
}

// One download: resolve, connect, TLS handshake, request, answer header, then the body chunk by
// chunk into a part file that replaces the target at the end. Every step is covered by the
// inactivity timer, the whole download by the deadline timer, the body by the parser's limit. The
// pending handlers own the download; it ends with exactly one call of the callback.
class Download : public std::enable_shared_from_this<Download> {
public:
    // Starts nothing, because shared_from_this needs an owning shared_ptr: create the object with
    // make_shared, then call start.
    Download(asio::io_context& io, ssl::context& tls, const FileDownloader::Limits& limits, Url url,
             boost::filesystem::path target, FileDownloader::callback_t callback)
        : io_(io), tls_(tls), limits_(limits), url_(std::move(url)), target_(std::move(target)),
          callback_(std::move(callback)), resolver_(io), timer_(io), deadline_(io)
    {
    }

    void start()
    {
        if (!is_supported_scheme(url_.scheme)) {
            return finish(errc::make_error_code(errc::protocol_not_supported));
        }
        // Set once for the whole download: connectTo does not touch it, so redirects share the
        // same deadline.
        deadline_.expires_after(limits_.deadline);
        deadline_.async_wait([self = shared_from_this()](const error_code& ec) {
            if (!ec && !self->done_) {
                self->deadlinePassed_ = true;
                self->abortIo();
            }
        });
        connectTo(url_);
    }

private:
    // Serves the first request and each redirect. Whatever belongs to the previous connection is
    // replaced, the parser too, since it can take only one message. On the first call url is url_
    // itself.
    void connectTo(const Url& url)
    {
        closeConnection();
        url_ = url;
        buffer_.clear();
        parser_.emplace();
        // Checks an announced length at the header and a chunked or open-ended body as it comes.
        parser_->body_limit(limits_.maxBytes);
        if (url_.scheme == "https") {
            secure_ = std::make_unique<ssl::stream<tcp::socket>>(io_, tls_);
            // The name check must be in place before the handshake, which is when the certificate
            // is verified.
            if (!verifyPeerName(secure_->native_handle())) {
                return finish(errc::make_error_code(errc::invalid_argument));
            }
        } else {
            plain_ = std::make_unique<tcp::socket>(io_);
        }
        arm();
        resolver_.async_resolve(url_.host, std::to_string(url_.port),
                                [self = shared_from_this()](const error_code& ec, tcp::resolver::results_type results) {
                                    self->onResolve(ec, results);
                                });
    }

    // The certificate must be valid for the URL's host (name or address); SNI names the host.
    bool verifyPeerName(SSL* handle) const
    {
        X509_VERIFY_PARAM* param = SSL_get0_param(handle);
        // Refuses wildcards such as "f*.example.com"; "*.example.com" still matches.
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        secure_->set_verify_mode(ssl::verify_peer);
        // An address is matched against the certificate's IP entries and sent without SNI, which
        // carries host names only.
        if (url_.isIpAddress()) {
            return X509_VERIFY_PARAM_set1_ip_asc(param, url_.host.c_str()) == 1;
        }
        return SSL_set_tlsext_host_name(handle, url_.host.c_str()) == 1 &&
               X509_VERIFY_PARAM_set1_host(param, url_.host.c_str(), 0) == 1;
    }

    void onResolve(const error_code& ec, const tcp::resolver::results_type& results)
    {
        if (!proceed(ec)) {
            return;
        }
        arm();
        // The resolved addresses are tried in turn under a single inactivity period, which is not
        // renewed between them.
        asio::async_connect(socket(), results, [self = shared_from_this()](const error_code& error, const tcp::endpoint&) {
            self->onConnect(error);
        });
    }

    void onConnect(const error_code& ec)
    {
        if (!proceed(ec)) {
            return;
        }
        if (!secure_) {
            return sendRequest();
        }
        arm();
        secure_->async_handshake(ssl::stream_base::client, [self = shared_from_this()](const error_code& error) {
            if (self->proceed(error)) {
                self->sendRequest();
            }
        });
    }

    void sendRequest()
    {
        // A member and not a local, because async_write refers to it until its handler runs.
        // Clearing it drops the fields of the request before a redirect.
        request_ = {};
        request_.method(http::verb::get);
        request_.target(url_.target);
        request_.version(11);
        request_.set(http::field::host, url_.hostHeader());
        request_.set(http::field::user_agent, "Orvanta");
        request_.set(http::field::accept, "*/*");
        arm();
        withStream([this](auto& stream) {
            http::async_write(stream, request_, [self = shared_from_this()](const error_code& ec, std::size_t) {
                self->onWrite(ec);
            });
        });
    }

    void onWrite(const error_code& ec)
    {
        if (!proceed(ec)) {
            return;
        }
        arm();
        withStream([this](auto& stream) {
            // Reading the header may take the first body bytes along. They stay in buffer_, so the
            // body reads must go on with the same buffer and parser.
            http::async_read_header(stream, buffer_, *parser_, [self = shared_from_this()](const error_code& error, std::size_t) {
                self->onHeader(error);
            });
        });
    }

    void onHeader(const error_code& ec)
    {
        if (!proceed(ec)) {
            return;
        }
        const unsigned status = parser_->get().result_int();
        // Takes in every 3xx status: a 304 without a Location ends the download with that status.
        if (status >= 300 && status < 400) {
            return redirect(status);
        }
        if (status < 200 || status >= 300) {
            return finish(make_http_status_error(status));
        }
        try {
            // Opened only after a 2xx status, so an error page never reaches the disk.
            file_.emplace(target_);
        } catch (const std::exception& e) {
            FRAMEWORK_LOG(logging::channel_core, logging::warning, "Cannot write the download: " << e.what());
            return finish(errc::make_error_code(errc::bad_file_descriptor));
        }
        // A body announced as empty is complete with the header. The part file is then committed
        // empty.
        if (parser_->is_done()) {
            return complete();
        }
        readBody();
    }

    // Follows a redirect to http or https, never from https down to http, at most max_redirects
    // times; otherwise the download ends with the redirect's status.
    void redirect(unsigned status)
    {
        // Points into the parser's header fields, so it must be resolved before connectTo replaces
        // the parser. It is empty when the answer has no such field.
        const auto location = parser_->get()[http::field::location];
        // redirects_ counts those already followed, so five are followed and a sixth ends the
        // download.
        if (location.empty() || redirects_ >= max_redirects) {
            return finish(make_http_status_error(status));
        }
        Url next;
        try {
            next = url_.resolve(std::string(location.data(), location.size()));
        } catch (const std::exception&) {
            return finish(make_http_status_error(status));
        }
        if (!is_supported_scheme(next.scheme) || (url_.scheme == "https" && next.scheme != "https")) {
            return finish(make_http_status_error(status));
        }
        ++redirects_;
        connectTo(next);
    }

    void readBody()
    {
        // The parser moves data and lowers size as it stores bytes, so both are set again before
        // each read.
        auto& body = parser_->get().body();
        body.data = chunk_.data();
        body.size = chunk_.size();
        arm();
        // One read from the network at a time, so the timer measures inactivity, not chunk size.
        withStream([this](auto& stream) {
            http::async_read_some(stream, buffer_, *parser_, [self = shared_from_this()](const error_code& ec, std::size_t) {
                self->onBody(ec);
            });
        });
    }

    // Does not use proceed, because an error code may come with bytes that still have to be
    // written, and need_buffer is no failure. ec is taken by value as it is rewritten below.
    void onBody(error_code ec)
    {
        disarm();
        if (done_ || stoppedByTimer()) {
            return;
        }
        // Only says that chunk_ is full; readBody offers it again after the write.
        if (ec == http::error::need_buffer) {
            ec = {};
        }
        // size is now the room left: with 1000 of 4096 left, 3096 bytes came in. They are written
        // before ec is judged, so the last bytes ahead of an end of stream are kept.
        const std::size_t received = chunk_.size() - parser_->get().body().size;
        if (received > 0 && !file_->write(chunk_.data(), received)) {
            return finish(errc::make_error_code(errc::bad_file_descriptor));
        }
        if (ec == ssl::error::stream_truncated && parser_->need_eof()) {
            // A body that ends with the connection: servers often close TLS without a close
            // message. A body of known length that ends early stays an error.
            error_code eof;
            // Tells the parser that the message ended here, after which is_done holds; if it
            // objects, its error is reported instead.
            parser_->put_eof(eof);
            ec = eof;
        }
        if (ec) {
            return finish(ec);
        }
        if (parser_->is_done()) {
            return complete();
        }
        readBody();
    }

    void complete()
    {
        // The commit comes before finish, which drops the part file and calls the callback. On
        // success the callback finds the target already replaced.
        const bool written = file_->commit();
        file_.reset();
        finish(written ? error_code() : errc::make_error_code(errc::bad_file_descriptor));
    }

    // Ends the download when a timer aborted the step that just completed; true then.
    bool stoppedByTimer()
    {
        // The aborted step only knows that it was cancelled, so the flags supply the reason. When
        // both timers have expired, the deadline is reported.
        if (deadlinePassed_) {
            finish(make_download_error(download_error_t::deadline_passed));
        } else if (timedOut_) {
            finish(errc::make_error_code(errc::timed_out));
        }
        return done_;
    }

    // The common start of every completion handler: false when the download has ended.
    bool proceed(const error_code& ec)
    {
        // The timer flags are looked at before ec, so a step that succeeded just as its timer
        // expired still ends as timed out.
        disarm();
        if (done_ || stoppedByTimer()) {
            return false;
        }
        if (ec) {
            finish(ec);
            return false;
        }
        return true;
    }

    void finish(const error_code& ec)
    {
        if (done_) {
            return;
        }
        // Set before anything else, so a later call returns at once and the callback cannot run
        // twice.
        done_ = true;
        disarm();
        deadline_.cancel();
        closeConnection();
        // An unfinished part file goes; the target stays as it was.
        file_.reset();
        // The parser reports the exceeded limit, whether at the header or in the body, and callers
        // see it as the downloader's own error.
        const error_code reported =
            ec == http::error::body_limit ? make_download_error(download_error_t::too_large) : ec;
        try {
            // Runs on the I/O thread, so a slow callback holds up all other downloads. Exceptions
            // stop here and do not leave through the event loop.
            callback_(reported, target_);
        } catch (const std::exception& e) {
            FRAMEWORK_LOG_EXCEPTION(logging::channel_core, logging::warning, e);
        } catch (...) {
            FRAMEWORK_LOG(logging::channel_core, logging::warning, "The download callback raised an unknown exception");
        }
    }

    // The timer of the step under way; a generation number tells a stale expiry from the current one.
    void arm()
    {
        // If this step is number 7, the disarm at its end makes it 8, and an expiry of 7 that was
        // already queued does nothing.
        ++generation_;
        timer_.expires_after(limits_.inactivity);
        timer_.async_wait([self = shared_from_this(), generation = generation_](const error_code& ec) {
            if (!ec && generation == self->generation_ && !self->done_) {
                self->timedOut_ = true;
                self->abortIo();
            }
        });
    }

    void disarm()
    {
        // cancel cannot recall an expiry that is already queued; the new number makes it void.
        ++generation_;
        timer_.cancel();
    }

    // Makes the pending operation complete with an error; its handler reports the time-out.
    void abortIo()
    {
        // Timers call this and not finish, because the pending operation still refers to the
        // stream, buffer and parser. These may go only after its handler has run.
        resolver_.cancel();
        // During the first lookup of a plain URL plain_ exists but is not open, while before the
        // first connectTo neither pointer is set and socket() would dereference null.
        if (plain_ || secure_) {
            error_code ignored;
            socket().close(ignored);
        }
    }

    void closeConnection()
    {
        abortIo();
        plain_.reset();
        secure_.reset();
    }

    // Needs one of the two pointers set. For TLS it is the TCP socket below the stream.
    tcp::socket& socket() { return secure_ ? secure_->next_layer() : *plain_; }

    // The two stream types share no base class, so the operation is a generic lambda that is
    // compiled once for each.
    template <class Operation>
    void withStream(Operation&& operation)
    {
        if (secure_) {
            operation(*secure_);
        } else {
            operation(*plain_);
        }
    }

    // Both references point into FileDownloader::impl, which must outlive the download.
    asio::io_context& io_;
    ssl::context& tls_;
    const FileDownloader::Limits limits_;
    Url url_;
    const boost::filesystem::path target_;
    const FileDownloader::callback_t callback_;

    tcp::resolver resolver_;
    asio::steady_timer timer_;
    asio::steady_timer deadline_;
    // At most one of the two is set, and both are empty after finish. A set secure_ is the sign of
    // an https connection.
    std::unique_ptr<tcp::socket> plain_;
    std::unique_ptr<ssl::stream<tcp::socket>> secure_;
    http::request<http::empty_body> request_;
    boost::beast::flat_buffer buffer_;
    boost::optional<http::response_parser<http::buffer_body>> parser_;
    std::array<char, chunk_size> chunk_{};
    // Holds a value only from a 2xx header until complete or finish.
    std::optional<PartFile> file_;

    unsigned long generation_ = 0;
    int redirects_ = 0;
    bool timedOut_ = false;
    bool deadlinePassed_ = false;
    bool done_ = false;
};

}  // namespace

// What all downloads of one FileDownloader share: TLS settings, event loop, limits and thread.
struct FileDownloader::impl {
    explicit impl(const Limits& limits) : limits(limits)
    {
        tls.set_default_verify_paths();
        tls.set_verify_mode(ssl::verify_peer);
        // Started last, when the TLS context is set up and every member that run uses exists.
        thread = std::thread([this] { run(); });
    }

    void run()
    {
        // Keeps run from returning while no download is pending, so the thread ends only through
        // stop.
        auto work = asio::make_work_guard(io);
        for (;;) {
            try {
                // An exception from a handler leaves run but does not stop the service, so the
                // next turn carries on with the remaining handlers.
                io.run();
                return;
            } catch (const std::exception& e) {
                FRAMEWORK_LOG_EXCEPTION(logging::channel_core, logging::warning, e);
            }
        }
    }

    // Declared before the I/O service, so it outlives the downloads that the service releases.
    ssl::context tls{ssl::context::tls_client};
    asio::io_context io;
    const Limits limits;
    std::thread thread;
};

FileDownloader::FileDownloader() : FileDownloader(Limits{}) {}

FileDownloader::FileDownloader(std::chrono::milliseconds inactivityTimeout)
    : FileDownloader(Limits{inactivityTimeout, download_deadline, max_download_bytes})
{
}

FileDownloader::FileDownloader(Limits limits) : impl_(std::make_unique<impl>(limits)) {}

FileDownloader::~FileDownloader()
{
    try {
        // The thread uses the members of impl_, so it must have ended before they are destroyed.
        // stop lets a running handler return first, callback included.
        impl_->io.stop();
        if (impl_->thread.joinable()) {
            impl_->thread.join();
        }
    } catch (const std::exception& e) {
        FRAMEWORK_LOG_EXCEPTION(logging::channel_core, logging::warning, e);
    }
}

void FileDownloader::download(callback_t callback, const std::string& url, const boost::filesystem::path& target)
{
    // The URL is parsed on the caller's thread, so an exception from that reaches the caller and
    // not the callback.
    auto started = std::make_shared<Download>(impl_->io, impl_->tls, impl_->limits, Url::parse(url), target,
                                              std::move(callback));
    // Posted, so that the timers and sockets are touched on the I/O thread alone. The lambda keeps
    // the download alive until its first handlers own it.
    asio::post(impl_->io, [started] { started->start(); });
}

}  // namespace orv::vek::server
