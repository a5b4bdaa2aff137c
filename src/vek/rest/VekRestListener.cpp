#include "vek/rest/VekRestListener.hpp"

#include "framework/logging/Log.hpp"
#include "vek/config/VekConfig.hpp"
#include "vek/consent/VekConsent.hpp"
#include "vek/rest/HttpThreadPool.hpp"
#include "vek/rest/TlsIdentity.hpp"
#include "vek/rest/VekRestUtils.hpp"

#include <cpprest/http_listener.h>

#include <algorithm>
#include <chrono>

namespace orv::vek::rest {
namespace {

namespace logging = framework::logging;
using config::VekConfig;
using web::http::http_request;
using web::http::experimental::listener::http_listener;
using web::http::experimental::listener::http_listener_config;

// What the handlers of one listener share; they only read it.
struct ListenerContext {
    VekConfig config;
    std::vector<utility::string_t> methods;
    PluginHandler handler;
};
using Context = std::shared_ptr<const ListenerContext>;

constexpr char loopback_address[] = "127.0.0.1";

// A listener not yet open, with the hold on its HTTPS port.
struct CreatedListener {
    std::unique_ptr<http_listener> listener;
    detail::HttpsPortLease port;
};

CreatedListener create_listener(const VekConfig& config, const web::uri& base)
{
    initialize_http_thread_pool();
    web::uri_builder bound(base);
    bound.set_host(loopback_address);
    http_listener_config listenerConfig;
    const std::chrono::seconds timeout(config.getTimeout());
    listenerConfig.set_timeout(timeout);
    CreatedListener created;
    if (base.scheme() == "https") {
        const int port = base.port() > 0 ? base.port() : 443;
        bound.set_port(port);
        // Loaded and checked here, so that a bad certificate or key fails the open loudly
        // instead of every handshake.
        const auto identity = detail::ServerTlsIdentity::forAddress(loopback_address, port);
        created.port = detail::HttpsPortLease(bound.to_uri(), identity, timeout);
        listenerConfig.set_ssl_context_callback(
            [identity](boost::asio::ssl::context& context) { identity.configure(context); });
    }
    created.listener = std::make_unique<http_listener>(bound.to_uri(), listenerConfig);
    return created;
}

bool is_base_path(const http_request& request) noexcept
{
    try {
        return request.relative_uri().path() == "/";
    } catch (const std::exception&) {
        return false;
    }
}

std::string request_line(const http_request& request)
{
    return request.method() + " " + request.request_uri().to_string();
}

void answer_exception(const VekConfig& config, const http_request& request, std::exception_ptr exception)
{
    try {
        send_response(request, make_response(config, request.headers(), std::move(exception)));
    } catch (const std::exception& e) {
        // Typically a handler that answered before it threw.
        FRAMEWORK_LOG_EXCEPTION(logging::channel_core, logging::warning, e);
    }
}

void handle_not_found(const http_request& request)
{
    const web::http::http_response bare(web::http::status_codes::NotFound);
    try {
        FRAMEWORK_LOG(logging::channel_core, logging::warning, request_line(request) << " not found");
        send_response(request, bare);
    } catch (const std::exception& e) {
        FRAMEWORK_LOG_EXCEPTION(logging::channel_core, logging::warning, e);
        try {
            send_response(request, bare);
        } catch (const std::exception&) {
            // Already answered.
        }
    }
}

void handle_not_allowed(const VekConfig& config, const http_request& request)
{
    try {
        FRAMEWORK_LOG(logging::channel_core, logging::warning, request_line(request) << " not allowed");
        send_response(request, make_status_response(web::http::status_codes::MethodNotAllowed, config,
                                                    request.headers()));
    } catch (const std::exception& e) {
        FRAMEWORK_LOG_EXCEPTION(logging::channel_core, logging::warning, e);
        answer_exception(config, request, std::current_exception());
    }
}

void handle_unauthorized(const VekConfig& config, const http_request& request)
{
    try {
        FRAMEWORK_LOG(logging::channel_core, logging::warning, "No valid consent found, request not allowed");
        send_response(request,
                      make_status_response(web::http::status_codes::Unauthorized, config, request.headers()));
    } catch (const std::exception& e) {
        FRAMEWORK_LOG_EXCEPTION(logging::channel_core, logging::warning, e);
        answer_exception(config, request, std::current_exception());
    }
}

void handle_options(const VekConfig& config, const http_request& request,
                    const std::vector<utility::string_t>& methods)
{
    try {
        FRAMEWORK_LOG(logging::channel_core, logging::debug, "Handling " << request_line(request));
        send_response(request, make_options_response(methods, config, request.headers()));
    } catch (const std::exception& e) {
        FRAMEWORK_LOG_EXCEPTION(logging::channel_core, logging::warning, e);
        answer_exception(config, request, std::current_exception());
    }
}

void handle_request(const VekConfig& config, const http_request& request, const PluginHandler& handler)
{
    try {
        FRAMEWORK_LOG(logging::channel_core, logging::debug, "Handling " << request_line(request));
        if (consent::VekConsent::hasConsent(config, request.headers(), config.getContainerName())) {
            handler(request);
        } else {
            handle_unauthorized(config, request);
        }
    } catch (const std::exception& e) {
        FRAMEWORK_LOG_EXCEPTION(logging::channel_core, logging::warning, e);
        answer_exception(config, request, std::current_exception());
    }
}

// Straight to the plug-in: no log line and no consent check.
void handle_passthrough(const VekConfig& config, const http_request& request, const PluginHandler& handler)
{
    try {
        handler(request);
    } catch (const std::exception& e) {
        FRAMEWORK_LOG_EXCEPTION(logging::channel_core, logging::warning, e);
        answer_exception(config, request, std::current_exception());
    }
}

bool close_listener(bool opened, http_listener* listener) noexcept
{
    if (opened && listener) {
        try {
            listener->close().wait();
        } catch (const std::exception& e) {
            FRAMEWORK_LOG_EXCEPTION(logging::channel_core, logging::error, e);
        }
    }
    return false;
}

bool lists(const std::vector<utility::string_t>& methods, const utility::string_t& method)
{
    return std::find(methods.begin(), methods.end(), method) != methods.end();
}

// The library answers TRACE itself by echoing the request, headers and all, unless it has a
// handler of its own; here it is one more method the listener does not serve.
void support_trace(http_listener& listener, const Context& context,
                   const std::function<void(const Context&, const http_request&)>& unlisted)
{
    if (!lists(context->methods, web::http::methods::TRCE)) {
        listener.support(web::http::methods::TRCE,
                         [context, unlisted](const http_request& request) { unlisted(context, request); });
    }
}

RestListener make_gated_listener(const VekConfig& config, const web::uri& base,
                                 const std::vector<utility::string_t>& methods, PluginHandler handler,
                                 bool exactPath)
{
    auto [listener, port] = create_listener(config, base);
    const Context context = std::make_shared<const ListenerContext>(ListenerContext{config, methods, std::move(handler)});
    const auto served = [exactPath](const http_request& request) { return !exactPath || is_base_path(request); };

    for (const utility::string_t& method : methods) {
        listener->support(method, [context, served](const http_request& request) {
            if (served(request)) {
                handle_request(context->config, request, context->handler);
            } else {
                handle_not_found(request);
            }
        });
    }
    if (!lists(methods, web::http::methods::OPTIONS)) {
        listener->support(web::http::methods::OPTIONS, [context, served](const http_request& request) {
            if (served(request)) {
                handle_options(context->config, request, context->methods);
            } else {
                handle_not_found(request);
            }
        });
    }
    const auto unlisted = [served](const Context& context, const http_request& request) {
        if (served(request)) {
            handle_not_allowed(context->config, request);
        } else {
            handle_not_found(request);
        }
    };
    support_trace(*listener, context, unlisted);
    listener->support([context, unlisted](const http_request& request) { unlisted(context, request); });
    return RestListener(std::move(listener), std::move(port));
}

void observe_reply(pplx::task<void> reply)
{
    reply.then([](pplx::task<void> sent) {
        try {
            sent.get();
        } catch (const std::exception& e) {
            FRAMEWORK_LOG(logging::channel_core, logging::debug, "The answer was not delivered: " << e.what());
        }
    });
}

}  // namespace

RestListener::RestListener(std::unique_ptr<http_listener> listener, detail::HttpsPortLease port)
    : opened_(true), port_(std::move(port)), listener_(std::move(listener))
{
    listener_->open().wait();
}

RestListener::RestListener(RestListener&& other) noexcept
    : opened_(std::exchange(other.opened_, false)), port_(std::move(other.port_)), listener_(std::move(other.listener_))
{
}

RestListener& RestListener::operator=(RestListener&& other) noexcept
{
    if (this != &other) {
        opened_ = close_listener(opened_, listener_.get());
        opened_ = std::exchange(other.opened_, false);
        port_ = std::move(other.port_);
        listener_ = std::move(other.listener_);
    }
    return *this;
}

RestListener::~RestListener()
{
    opened_ = close_listener(opened_, listener_.get());
}

RestListener make_exact_path_listener(const VekConfig& config, const web::uri& base,
                                      const std::vector<utility::string_t>& methods, PluginHandler handler)
{
    return make_gated_listener(config, base, methods, std::move(handler), true);
}

RestListener make_subtree_listener(const VekConfig& config, const web::uri& base,
                                   const std::vector<utility::string_t>& methods, PluginHandler handler)
{
    return make_gated_listener(config, base, methods, std::move(handler), false);
}

RestListener make_passthrough_listener(const VekConfig& config, const web::uri& base, PluginHandler handler)
{
    auto [listener, port] = create_listener(config, base);
    const Context context = std::make_shared<const ListenerContext>(ListenerContext{config, {}, std::move(handler)});
    listener->support(web::http::methods::OPTIONS, [context](const http_request& request) {
        handle_passthrough(context->config, request, context->handler);
    });
    const auto gated = [](const Context& context, const http_request& request) {
        handle_request(context->config, request, context->handler);
    };
    support_trace(*listener, context, gated);
    listener->support([context, gated](const http_request& request) { gated(context, request); });
    return RestListener(std::move(listener), std::move(port));
}

void send_response(const http_request& request, const HttpResponse& response)
{
    send_response(request, to_http_response(response));
}

void send_response(const http_request& request, const web::http::http_response& response)
{
    observe_reply(request.reply(response));
}

}  // namespace orv::vek::rest
