#include "vek/rest/HttpsPortLease.hpp"

#include "framework/logging/Log.hpp"

#include <cpprest/http_listener.h>

#include <iomanip>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <utility>

namespace orv::vek::rest::detail {
namespace {

using web::http::experimental::listener::http_listener;
using web::http::experimental::listener::http_listener_config;

// The identity that connections to a port get: that of the port's latest listener.
struct PortIdentity {
    std::mutex mutex;
    std::optional<ServerTlsIdentity> identity;
};

struct PortAnchor {
    int holds = 0;
    std::shared_ptr<PortIdentity> identity;
    std::unique_ptr<http_listener> listener;
};

// One lock over every port's anchor, so an anchor is never opened beside one still closing.
std::mutex anchors_mutex;
std::map<int, PortAnchor>& anchors()
{
    static std::map<int, PortAnchor> ports;
    return ports;
}

// An address below the port that no page can know.
std::string anchor_path()
{
    std::random_device random;
    std::ostringstream path;
    path << "/orv-port-" << std::hex << std::setfill('0') << std::setw(8) << random() << std::setw(8) << random();
    return path.str();
}

}  // namespace

HttpsPortLease::HttpsPortLease(const web::uri& bound, const ServerTlsIdentity& identity, std::chrono::seconds timeout)
{
    const int port = bound.port();
    std::lock_guard<std::mutex> lock(anchors_mutex);
    auto found = anchors().find(port);
    if (found == anchors().end()) {
        PortAnchor anchor;
        anchor.identity = std::make_shared<PortIdentity>();
        anchor.identity->identity = identity;
        http_listener_config config;
        config.set_timeout(timeout);
        config.set_ssl_context_callback([portIdentity = anchor.identity](boost::asio::ssl::context& context) {
            std::lock_guard<std::mutex> identityLock(portIdentity->mutex);
            portIdentity->identity->configure(context);
        });
        web::uri_builder address(bound);
        address.set_path(anchor_path());
        anchor.listener = std::make_unique<http_listener>(address.to_uri(), config);
        anchor.listener->open().wait();
        found = anchors().emplace(port, std::move(anchor)).first;
    } else {
        std::lock_guard<std::mutex> identityLock(found->second.identity->mutex);
        found->second.identity->identity = identity;
    }
    ++found->second.holds;
    port_ = port;
}

HttpsPortLease::~HttpsPortLease()
{
    release();
}

HttpsPortLease::HttpsPortLease(HttpsPortLease&& other) noexcept : port_(std::exchange(other.port_, 0)) {}

HttpsPortLease& HttpsPortLease::operator=(HttpsPortLease&& other) noexcept
{
    if (this != &other) {
        release();
        port_ = std::exchange(other.port_, 0);
    }
    return *this;
}

void HttpsPortLease::release() noexcept
{
    if (port_ == 0) {
        return;
    }
    std::lock_guard<std::mutex> lock(anchors_mutex);
    const auto found = anchors().find(std::exchange(port_, 0));
    if (found == anchors().end() || --found->second.holds > 0) {
        return;
    }
    try {
        found->second.listener->close().wait();
    } catch (const std::exception& e) {
        FRAMEWORK_LOG_EXCEPTION(framework::logging::channel_core, framework::logging::error, e);
    }
    anchors().erase(found);
}

}  // namespace orv::vek::rest::detail
