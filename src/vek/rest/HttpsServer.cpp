/*
 * Accepts TCP connections on one loopback port and hands them to HttpsConnection with the current
 * TLS context. A server is opened first, then told to accept; from there each finished accept
 * leads to the next, at once or after a back-off delay, until the server closes. Once it is open,
 * the acceptor and its back-off state change only on the acceptor's strand, while routes, TLS
 * context and the connection table are guarded by mutex_. Pending handlers hold a shared pointer
 * to the server, so it outlives them.
 */
#include "vek/rest/HttpsServer.hpp"

#include "framework/logging/Log.hpp"
#include "vek/rest/FrontLimits.hpp"
#include "vek/rest/HttpsConnection.hpp"
#include "vek/rest/IoThreads.hpp"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <cpprest/base_uri.h>
#include <cpprest/http_msg.h>
#include <sys/resource.h>

#include <algorithm>
#include <future>

namespace orv::vek::rest::detail {
namespace {

namespace net = boost::asio;
namespace logging = framework::logging;
using tcp = net::ip::tcp;

constexpr char loopback_address[] = "127.0.0.1";

// Below the descriptor limit, so that the process keeps descriptors for its files and cards.
std::size_t connection_cap()
{
    rlimit limit{};
    std::size_t cap = max_connections_per_port;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        const auto soft = static_cast<std::size_t>(limit.rlim_cur);
        // Large limits give up a fixed reserve, small ones half. At exactly twice the reserve both
        // formulas agree, so the cap does not jump there. A soft limit of 1 gives 0, which the
        // return raises to 1.
        cap = std::min(cap, soft > 2 * reserved_descriptors ? soft - reserved_descriptors : soft / 2);
    }
    return std::max<std::size_t>(cap, 1);
}

// Keys end in a slash after each segment: no segments give "/", and "v2" gives "/v2/". Lookups
// therefore match whole segments, and "/v2x" does not fall under "/v2".
std::string route_key(const std::vector<utility::string_t>& segments, std::size_t count)
{
    std::string key = "/";
    for (std::size_t i = 0; i < count; ++i) {
        key += segments[i] + "/";
    }
    return key;
}

std::string route_key(const utility::string_t& path)
{
    const auto segments = web::uri::split_path(web::uri::decode(path));
    return route_key(segments, segments.size());
}

// Out of descriptors or memory: accepting again at once would only spin.
bool is_resource_shortage(const boost::system::error_code& error)
{
    return error == net::error::no_descriptors || error == boost::system::errc::too_many_files_open_in_system ||
           error == net::error::no_buffer_space || error == net::error::no_memory;
}

}  // namespace

// The timer shares the acceptor's strand, so accept, retry and close handlers run one at a time,
// and accepting_ and backoff_ need no lock.
HttpsServer::HttpsServer(int port, std::shared_ptr<net::ssl::context> tls, std::chrono::seconds timeout)
    : port_(port),
      maxConnections_(connection_cap()),
      acceptor_(net::make_strand(next_io_context())),
      backoffTimer_(acceptor_.get_executor()),
      timeout_(static_cast<std::uint32_t>(timeout.count())),
      tls_(std::move(tls))
{
}

HttpsServer::~HttpsServer() = default;

std::shared_ptr<HttpsServer> HttpsServer::open(int port, std::shared_ptr<net::ssl::context> tls,
                                               std::chrono::seconds timeout)
{
    std::shared_ptr<HttpsServer> server(new HttpsServer(port, std::move(tls), timeout));
    const tcp::endpoint endpoint(net::ip::make_address(loopback_address), static_cast<unsigned short>(port));
    boost::system::error_code error;
    server->acceptor_.open(endpoint.protocol(), error);
    if (!error) {
        // Lets a restarted process bind while old connections of the port linger in TIME_WAIT.
        // Each step runs only if those before it succeeded, so the first error is the one raised.
        server->acceptor_.set_option(net::socket_base::reuse_address(true), error);
    }
    if (!error) {
        server->acceptor_.bind(endpoint, error);
    }
    if (!error) {
        server->acceptor_.listen(net::socket_base::max_listen_connections, error);
    }
    if (error) {
        throw web::http::http_exception(std::error_code(error.value(), std::system_category()),
                                        "Cannot listen on " + std::string(loopback_address) + ":" +
                                            std::to_string(port) + ": " + error.message());
    }
    return server;
}

void HttpsServer::startAccepting()
{
    net::dispatch(acceptor_.get_executor(), [self = shared_from_this()] {
        // A second call must not start a second accept loop, and a server closed while it was held
        // back must not start one at all.
        if (!self->accepting_ && self->acceptor_.is_open()) {
            self->accepting_ = true;
            self->accept();
        }
    });
}

void HttpsServer::update(std::shared_ptr<net::ssl::context> tls, std::chrono::seconds timeout)
{
    std::lock_guard<std::mutex> lock(mutex_);
    tls_ = std::move(tls);
    timeout_ = static_cast<std::uint32_t>(timeout.count());
}

std::shared_ptr<net::ssl::context> HttpsServer::tls() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return tls_;
}

void HttpsServer::addRoute(std::shared_ptr<const HttpsRoute> route)
{
    const std::string key = route_key(route->path);
    std::lock_guard<std::mutex> lock(mutex_);
    // An existing entry is left as it is. "/v2" and "/v2/" have the same key and so collide.
    if (!routes_.emplace(key, std::move(route)).second) {
        throw web::http::http_exception("Address already in use: " + key + " on port " + std::to_string(port_));
    }
}

bool HttpsServer::removeRoute(const HttpsRoute* route)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Searched by identity, not by path, so a caller can remove only its own route. An unknown
    // route changes nothing, and the result still tells whether others remain.
    const auto found = std::find_if(routes_.begin(), routes_.end(),
                                    [route](const auto& entry) { return entry.second.get() == route; });
    if (found != routes_.end()) {
        routes_.erase(found);
    }
    return !routes_.empty();
}

std::shared_ptr<const HttpsRoute> HttpsServer::findRoute(const std::vector<utility::string_t>& segments) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Runs from all segments down to none. For /v2/cards/7 it tries "/v2/cards/7/", "/v2/cards/",
    // "/v2/" and "/", so the most specific listener wins and one at "/" catches the rest.
    for (std::size_t count = segments.size() + 1; count-- > 0;) {
        const auto found = routes_.find(route_key(segments, count));
        if (found != routes_.end()) {
            return found->second;
        }
    }
    return nullptr;
}

void HttpsServer::accept()
{
    // Each connection gets a strand of its own, so its handlers are serialized without holding up
    // the acceptor or other connections.
    acceptor_.async_accept(net::make_strand(next_io_context()),
                           [self = shared_from_this()](const boost::system::error_code& error, tcp::socket socket) {
                               self->onAccept(error, std::move(socket));
                           });
}

void HttpsServer::onAccept(const boost::system::error_code& error, tcp::socket socket)
{
    // An accept may have succeeded just before the acceptor closed, with its handler still queued.
    // The open check drops that socket too and ends the loop.
    if (error == net::error::operation_aborted || !acceptor_.is_open()) {
        return;
    }
    if (error) {
        backOff(error);
        return;
    }
    backoff_ = std::chrono::milliseconds(0);
    std::size_t open = 0;
    {
        // The lock covers only the count, because connectionStarted takes the same non-recursive
        // mutex.
        std::lock_guard<std::mutex> lock(mutex_);
        open = connections_.size();
    }
    if (open >= maxConnections_) {
        FRAMEWORK_LOG(logging::channel_core, logging::debug,
                      "Port " << port_ << " holds " << open << " connections, closing a new one");
        boost::system::error_code ignored;
        socket.close(ignored);
    } else {
        boost::system::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        HttpsConnection::start(std::move(socket), tls(), shared_from_this());
    }
    accept();
}

void HttpsServer::backOff(const boost::system::error_code& error)
{
    if (!is_resource_shortage(error)) {
        // A peer that left before its connection was taken: the next one may be fine.
        accept();
        return;
    }
    // The delay doubles with each shortage in a row, so the third wait is four times the first
    // unless the longest delay caps it. A successful accept sets it back to zero.
    backoff_ = backoff_.count() == 0 ? accept_backoff_first : std::min(backoff_ * 2, accept_backoff_longest);
    FRAMEWORK_LOG(logging::channel_core, logging::warning,
                  "Cannot accept on port " << port_ << " (" << error.message() << "), retrying in "
                                           << backoff_.count() << " ms");
    backoffTimer_.expires_after(backoff_);
    backoffTimer_.async_wait([self = shared_from_this()](const boost::system::error_code& waited) {
        // Closing cancels the wait, but a timer that has already expired reports no error, hence
        // the second check.
        if (!waited && self->acceptor_.is_open()) {
            self->accept();
        }
    });
}

void HttpsServer::close(std::chrono::milliseconds grace)
{
    // Only the first caller closes; later ones return at once, without waiting for the port to be
    // free.
    if (closing_.exchange(true)) {
        return;
    }
    auto closed = std::make_shared<std::promise<void>>();
    std::future<void> done = closed->get_future();
    net::dispatch(acceptor_.get_executor(), [self = shared_from_this(), closed] {
        boost::system::error_code ignored;
        self->acceptor_.close(ignored);
        self->backoffTimer_.cancel();
        closed->set_value();
    });
    // The acceptor closes on its strand, which needs an I/O thread. Waiting on such a thread could
    // block the very one that has to run the handler.
    if (!on_io_thread()) {
        done.wait();
    }
    closeConnections(false);
    auto timer = std::make_shared<net::steady_timer>(next_io_context(), grace);
    // The handler owns its timer, which would otherwise be destroyed on return and cancel the
    // wait. It also keeps the server alive through the grace period.
    timer->async_wait([self = shared_from_this(), timer](const boost::system::error_code&) { self->closeConnections(true); });
}

void HttpsServer::closeConnections(bool now)
{
    // Strong references are gathered first and closed outside the lock, since a connection that
    // ends calls connectionEnded, which locks mutex_ as well.
    std::vector<std::shared_ptr<HttpsConnection>> open;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& entry : connections_) {
            if (auto connection = entry.second.lock()) {
                open.push_back(std::move(connection));
            }
        }
    }
    for (const auto& connection : open) {
        connection->close(now);
    }
}

void HttpsServer::connectionStarted(const std::shared_ptr<HttpsConnection>& connection)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The raw pointer serves only as a key, so an entry can still be erased when its weak pointer
    // has expired.
    connections_.emplace(connection.get(), connection);
}

void HttpsServer::connectionEnded(const HttpsConnection* connection) noexcept
{
    std::lock_guard<std::mutex> lock(mutex_);
    connections_.erase(connection);
}

}  // namespace orv::vek::rest::detail
