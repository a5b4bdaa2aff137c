#include "vek/rest/LoopbackClient.hpp"

#include "framework/memory/SecureWipe.hpp"
#include "openssl-wrapper/SslHandles.hpp"
#include "vek/rest/TlsIdentity.hpp"
#include "vek/rest/VekRestListener.hpp"
#include "vek/rest/WorkerPool.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <cpprest/http_msg.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <system_error>
#include <utility>

namespace orv::vek::rest {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using clock_type = std::chrono::steady_clock;

// How often a call without a deadline looks whether the process stopped serving.
constexpr std::chrono::milliseconds stop_poll_interval{100};
// Bound of the answer's header block, as the listeners bound the requests' ones.
constexpr std::uint32_t max_answer_header_bytes = 64 * 1024;

[[noreturn]] void fail(std::errc code, const std::string& message)
{
    throw web::http::http_exception(std::make_error_code(code), message);
}

[[noreturn]] void fail(const boost::system::error_code& error, const std::string& step)
{
    throw web::http::http_exception(std::error_code(error.value(), std::system_category()),
                                    step + ": " + error.message());
}

// The first certificate of the PEM text the identity source gives for the port.
openssl::X509Ptr trusted_certificate(int port)
{
    const std::optional<std::string> pem = tls_certificate_for("127.0.0.1", port);
    if (!pem) {
        fail(std::errc::operation_not_permitted,
             "No TLS certificate is bound to 127.0.0.1:" + std::to_string(port));
    }
    openssl::BioPtr bio(BIO_new_mem_buf(pem->data(), static_cast<int>(pem->size())));
    openssl::X509Ptr certificate(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!certificate) {
        fail(std::errc::invalid_argument, "The TLS certificate bound to the port cannot be read");
    }
    return certificate;
}

// A TLS client context whose only trust anchor is `trusted`: the chain may end at it although
// it is not self-signed (a certificate issued by a CA of its own, as in the tests).
void trust_only(asio::ssl::context& tls, X509* trusted)
{
    SSL_CTX* native = tls.native_handle();
    X509_STORE* store = X509_STORE_new();
    if (store == nullptr || X509_STORE_add_cert(store, trusted) != 1) {
        X509_STORE_free(store);
        fail(std::errc::not_enough_memory, "Cannot set up the TLS trust of the call");
    }
    SSL_CTX_set_cert_store(native, store);
    X509_VERIFY_PARAM_set_flags(SSL_CTX_get0_param(native), X509_V_FLAG_PARTIAL_CHAIN);
    SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION);
    SSL_CTX_set_verify(native, SSL_VERIFY_PEER, nullptr);
}

// The host name (or IP address) the peer's certificate must name.
void expect_host(SSL* ssl, const std::string& host)
{
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    const bool isAddress = X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1;
    if (!isAddress) {
        if (X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size()) != 1 ||
            SSL_set_tlsext_host_name(ssl, host.c_str()) != 1) {
            fail(std::errc::invalid_argument, "Invalid host name " + host);
        }
    }
}

struct WipedOnExit {
    std::string& text;
    ~WipedOnExit() { framework::memory::secure_wipe(text); }
};

// One call: each step runs on the call's own I/O context until it completes, the deadline
// passes or the process stops serving; then the connection is closed and the step's handler
// is run to its end before anything of the call goes.
class Call {
public:
    Call(const LoopbackCallOptions& options, asio::ssl::context& tls)
        : stream_(io_, tls), stopsAtStart_(serving_stop_count()),
          deadline_(options.timeout ? clock_type::now() + *options.timeout : clock_type::time_point::max())
    {
    }

    SSL* ssl() { return stream_.native_handle(); }

    template <class Start>
    void step(const char* what, Start start)
    {
        bool done = false;
        boost::system::error_code result;
        start([&](const boost::system::error_code& error, auto&&...) {
            result = error;
            done = true;
        });
        std::optional<std::errc> interrupted;
        io_.restart();
        while (!done) {
            const auto now = clock_type::now();
            if (now >= deadline_) {
                interrupted = std::errc::timed_out;
            } else if (serving_stop_count() != stopsAtStart_) {
                interrupted = std::errc::operation_canceled;
            }
            if (interrupted) {
                boost::system::error_code ignored;
                beast::get_lowest_layer(stream_).socket().close(ignored);
                while (!done) {
                    io_.run_one();
                }
                break;
            }
            const auto wait = std::min<clock_type::duration>(deadline_ - now, stop_poll_interval);
            io_.run_one_for(wait);
        }
        if (interrupted == std::errc::timed_out) {
            fail(std::errc::timed_out, std::string("The call timed out while ") + what);
        }
        if (interrupted) {
            fail(*interrupted, std::string("The process stopped serving while ") + what);
        }
        if (result) {
            fail(result, what);
        }
    }

    beast::ssl_stream<beast::tcp_stream>& stream() { return stream_; }

private:
    asio::io_context io_{1};
    beast::ssl_stream<beast::tcp_stream> stream_;
    const std::uint64_t stopsAtStart_;
    const clock_type::time_point deadline_;
};

}  // namespace

LoopbackAnswer call_loopback(const std::string& host, int port, const LoopbackRequest& request,
                             const LoopbackCallOptions& options)
{
    // The answer may come from another request of this process (a dialog answered through
    // the service's own routes): meanwhile another handler thread may run.
    const BlockingWait waiting;

    const openssl::X509Ptr trusted = trusted_certificate(port);
    asio::ssl::context tls(asio::ssl::context::tls_client);
    trust_only(tls, trusted.get());

    Call call(options, tls);
    expect_host(call.ssl(), host);
    const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port));
    call.step("connecting", [&](auto handler) { beast::get_lowest_layer(call.stream()).async_connect(endpoint, handler); });
    call.step("in the TLS handshake",
              [&](auto handler) { call.stream().async_handshake(asio::ssl::stream_base::client, handler); });
    // The verification accepts a certificate issued by the trusted one; only itself is meant.
    {
        const openssl::X509Ptr presented(SSL_get1_peer_certificate(call.ssl()));
        if (!presented || X509_cmp(presented.get(), trusted.get()) != 0) {
            fail(std::errc::permission_denied, "The listener presented another certificate");
        }
    }

    http::request<http::string_body> message;
    message.method_string(request.method);
    message.target(request.target);
    message.version(11);
    for (const auto& header : request.headers) {
        message.set(header.first, header.second);
    }
    message.set(http::field::host, host + ":" + std::to_string(port));
    message.set(http::field::connection, "close");
    message.body() = request.body;
    // A forwarded body may carry a PIN: the call's own copy goes wiped, whatever way it ends.
    const WipedOnExit wipedBody{message.body()};
    message.prepare_payload();
    call.step("sending the request", [&](auto handler) { http::async_write(call.stream(), message, handler); });

    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.header_limit(max_answer_header_bytes);
    parser.body_limit(options.maxAnswerBytes);
    call.step("reading the answer", [&](auto handler) { http::async_read_header(call.stream(), buffer, parser, handler); });
    // Boost 1.74's parser does not hold an announced length against its body limit (only the
    // bytes of chunks and of a body up to the end of the stream).
    if (parser.content_length() && *parser.content_length() > options.maxAnswerBytes) {
        fail(std::errc::message_size, "The answer is longer than " + std::to_string(options.maxAnswerBytes) + " bytes");
    }
    if (!parser.is_done()) {
        call.step("reading the answer", [&](auto handler) { http::async_read(call.stream(), buffer, parser, handler); });
    }

    LoopbackAnswer answer;
    const auto& response = parser.get();
    answer.status = static_cast<unsigned short>(response.result_int());
    for (const auto& field : response) {
        answer.headers.add(std::string(field.name_string()), std::string(field.value()));
    }
    answer.body = std::move(parser.release().body());
    // The peer closes on "Connection: close"; a failing TLS shutdown changes nothing read.
    boost::system::error_code ignored;
    beast::get_lowest_layer(call.stream()).socket().shutdown(tcp::socket::shutdown_both, ignored);
    return answer;
}

}  // namespace orv::vek::rest
