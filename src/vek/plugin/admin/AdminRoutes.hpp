#pragma once

#include "vek/core/VekRegistry.hpp"
#include "vek/plugin/PluginManager.hpp"
#include "vek/rest/HttpRequest.hpp"
#include "vek/rest/HttpResponse.hpp"

#include <memory>
#include <mutex>

namespace orv::vek::server {
class FileDownloader;
}

// The work of the admin plug-in's routes: each takes the request read whole and returns the
// answer; an exception is answered by the caller with its error body (412).
namespace orv::vek::admin {

// What the handlers share: copies of the settings store and the manager (each shares its state),
// the process's downloader, the lock that keeps the web-socket list's read-change-store whole, and
// the one under which a deployment looks its container up and records it.
struct AdminContext {
    VekRegistry registry;
    plugin::PluginManager manager;
    std::shared_ptr<server::FileDownloader> downloader;
    std::shared_ptr<std::mutex> websocketLock = std::make_shared<std::mutex>();
    std::shared_ptr<std::mutex> deploymentLock = std::make_shared<std::mutex>();
};

// 802 "Invalid HTTP Request" with status 405, for a method a route does not serve.
rest::HttpResponse invalid_method(const AdminContext& context, const rest::HttpRequest& request);

rest::HttpResponse post_manage(const AdminContext& context, const rest::HttpRequest& request);
rest::HttpResponse handle_log_request(const AdminContext& context, const rest::HttpRequest& request);
rest::HttpResponse handle_websocket_request(const AdminContext& context, const rest::HttpRequest& request);

rest::HttpResponse handle_certificate_request(const AdminContext& context, const rest::HttpRequest& request);
rest::HttpResponse get_ds_public_keys(const AdminContext& context, const rest::HttpRequest& request);
rest::HttpResponse get_ssl_certificate(const AdminContext& context, const rest::HttpRequest& request);
rest::HttpResponse handle_certificate_request_v1(const AdminContext& context, const rest::HttpRequest& request);

rest::HttpResponse post_containers(const AdminContext& context, const rest::HttpRequest& request);
rest::HttpResponse post_atr(const AdminContext& context, const rest::HttpRequest& request);

}  // namespace orv::vek::admin
