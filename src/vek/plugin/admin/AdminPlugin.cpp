/*
 * Binds each administration route to the function that does its work. The constructor builds one
 * AdminContext and, for each route, has handler() wrap a copy of it with a log name and a work
 * function into the callable given to the listener. A request then passes from its listener
 * through handle() to answer_request, which runs the work and sends what it returns. Only the
 * method refusal and the token check are worked out here; the other work functions are declared in
 * AdminRoutes.hpp.
 */
#include "vek/plugin/admin/AdminPlugin.hpp"

#include "framework/logging/Log.hpp"
#include "vek/plugin/AnswerRequest.hpp"
#include "vek/plugin/PluginUri.hpp"
#include "vek/plugin/admin/AdminRoutes.hpp"
#include "vek/plugin/admin/TokenGate.hpp"
#include "vek/rest/VekRestUtils.hpp"

#include <cpprest/http_msg.h>

#include <utility>

namespace orv::vek::admin {
namespace {

using framework::logging::channel_core;
using framework::logging::debug;
using web::http::methods;

using Work = rest::HttpResponse (*)(const AdminContext&, const rest::HttpRequest&);

constexpr rest::status_code_t method_not_allowed = 405;

// The outer form of every route: the request read whole (its JSON body first), the work, and
// any exception answered with its error body.
void handle(const AdminContext& context, const char* name, Work work, const web::http::http_request& request)
{
    // Written before the work runs, so the entry shows that a request arrived, not that it
    // succeeded.
    FRAMEWORK_LOG(channel_core, debug, "Handled " << request.method() << " " << name);
    // The callback borrows the context and request of this call by reference, so it must not be
    // kept beyond it.
    plugin::answer_request(context.registry.getConfig(), request,
                           [&] { return work(context, rest::HttpRequest(request)); });
}

rest::PluginHandler handler(const AdminContext& context, const char* name, Work work)
{
    // The context is captured by value because the constructor's own one is gone when requests
    // arrive. The name is captured as a bare pointer, so callers must pass a string literal or
    // something else that outlives the listener.
    return [context, name, work](web::http::http_request request) { handle(context, name, work, request); };
}

}  // namespace

rest::HttpResponse invalid_method(const AdminContext& context, const rest::HttpRequest& request)
{
    return rest::make_failure_response(error_code_t::invalid_http_request, method_not_allowed,
                                       context.registry.getConfig(), request.headers());
}

// The check itself is the work: the gate's response is the answer whether the token passed or not,
// while the other routes return it only on refusal.
rest::HttpResponse post_manage(const AdminContext& context, const rest::HttpRequest& request)
{
    return validateJWT(request, context.registry).response;
}

AdminPlugin::AdminPlugin(const plugin::PluginManager& manager, const VekRegistry& registry,
                         const std::shared_ptr<server::FileDownloader>& downloader)
{
    // One context for all routes: its copies share the two mutexes made here, so a lock taken in
    // one handler also holds in the others.
    const AdminContext context{registry, manager, downloader};
    const auto& configuration = registry.getConfig();
    const auto v2 = [&](const char* path) { return rest::make_uri(configuration, path); };
    const auto v1 = [&](const char* path) { return web::uri(plugin::make_v1_uri(configuration, path)); };
    const std::vector<utility::string_t> get{methods::GET};
    const std::vector<utility::string_t> post{methods::POST};
    const std::vector<utility::string_t> getPutDelete{methods::GET, methods::PUT, methods::DEL};

    listeners_.push_back(rest::make_exact_path_listener(configuration, v2("admin/certificate"), getPutDelete,
                                                        handler(context, "certificate", &handle_certificate_request)));
    listeners_.push_back(rest::make_exact_path_listener(configuration, v2("admin/certificate/ds"), get,
                                                        handler(context, "certificate ds", &get_ds_public_keys)));
    listeners_.push_back(rest::make_exact_path_listener(configuration, v2("admin/certificate/ssl"), get,
                                                        handler(context, "certificate ssl", &get_ssl_certificate)));
    // Same work as admin/certificate/ssl, so both routes answer with the same key and differ only
    // in their log name.
    listeners_.push_back(rest::make_exact_path_listener(configuration, v2("admin/certificate/device"), get,
                                                        handler(context, "certificate device", &get_ssl_certificate)));
    listeners_.push_back(rest::make_exact_path_listener(configuration, v2("admin/containers"), post,
                                                        handler(context, "containers", &post_containers)));
    listeners_.push_back(
        rest::make_exact_path_listener(configuration, v2("admin/atr"), post, handler(context, "atr", &post_atr)));
    // A subtree listener, unlike the others, so that paths below admin/log reach the handler too.
    listeners_.push_back(
        rest::make_subtree_listener(configuration, v2("admin/log"), get, handler(context, "log", &handle_log_request)));
    listeners_.push_back(rest::make_exact_path_listener(configuration, v2("admin/websocket"),
                                                        {methods::GET, methods::POST, methods::DEL},
                                                        handler(context, "websocket", &handle_websocket_request)));
    listeners_.push_back(rest::make_exact_path_listener(configuration, v1("admin/manage"), post,
                                                        handler(context, "manage", &post_manage)));
    // The path admin/certificate is served under both URI forms, each with a handler of its own.
    listeners_.push_back(
        rest::make_exact_path_listener(configuration, v1("admin/certificate"), getPutDelete,
                                       handler(context, "certificate v1", &handle_certificate_request_v1)));
}

}  // namespace orv::vek::admin
