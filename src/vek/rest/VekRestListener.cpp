/*
 * Opens HTTPS listeners for plug-ins and takes each request through path, method and consent
 * checks to the plug-in's handler. open_listener packs configuration, methods, handler and gate
 * into one shared read-only context, which the route's callbacks and queued handlers keep alive.
 * route_request chooses the answer, and run_handler calls the handler either on the current thread
 * or through the worker pool. Pool handlers are counted twice, for their listener and for the
 * process, so that closing a listener and stopping the service can each wait for their own set.
 */
#include "vek/rest/VekRestListener.hpp"

#include "framework/logging/Log.hpp"
#include "vek/ErrorCode.hpp"
#include "vek/VekException.hpp"
#include "vek/config/VekConfig.hpp"
#include "vek/consent/VekConsent.hpp"
#include "vek/rest/HttpsRoute.hpp"
#include "vek/rest/SecretMask.hpp"
#include "vek/rest/TlsIdentity.hpp"
#include "vek/rest/VekRestUtils.hpp"
#include "vek/rest/WorkerPool.hpp"

#include <cpprest/http_msg.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace orv::vek::rest {

namespace detail {

// Handlers running now: of one listener, and of the whole process.
struct ListenerActivity {
    std::mutex mutex;
    std::condition_variable ended;
    std::size_t running = 0;

    void begin()
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++running;
    }

    void end()
    {
        std::lock_guard<std::mutex> lock(mutex);
        --running;
        // Notified while the mutex is held, so a waiter cannot see zero and move on before the
        // notification is finished. Several threads may wait at once, hence notify_all.
        ended.notify_all();
    }

    // Returns true at once when nothing runs, and false when the timeout passes with handlers
    // still counted.
    bool waitIdle(std::chrono::milliseconds timeout)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return ended.wait_for(lock, timeout, [this] { return running == 0; });
    }

    std::size_t count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return running;
    }
};

}  // namespace detail

namespace {

namespace logging = framework::logging;
using config::VekConfig;
using detail::ListenerActivity;
using web::http::http_request;

ListenerActivity& process_activity()
{
    // Never destroyed: handlers left behind by a stop may end during the process's exit.
    static ListenerActivity* const activity = new ListenerActivity;
    return *activity;
}

// exact_path serves only the base path and subtree leaves the path unchecked; both then check the
// method list. passthrough checks neither, and its OPTIONS requests skip the consent check too.
enum class Gate { exact_path, subtree, passthrough };

// What the gate of one listener holds; handlers only read it.
struct ListenerContext {
    VekConfig config;
    std::vector<utility::string_t> methods;
    PluginHandler handler;
    ListenerOptions options;
    Gate gate;
    // Shared with the RestListener. The context is const, but the counter behind the pointer can
    // still change, and it lives on in the context when handlers outlast the listener.
    std::shared_ptr<ListenerActivity> activity = std::make_shared<ListenerActivity>();
};
using Context = std::shared_ptr<const ListenerContext>;

bool is_base_path(const http_request& request) noexcept
{
    try {
        // The query is not part of path(), so "/?a=1" still counts as the base. A URI that throws
        // here is taken as no match and leads to a 404.
        return request.relative_uri().path() == "/";
    } catch (const std::exception&) {
        return false;
    }
}

// Log lines that name a request take its text from here, so query values are masked: "GET
// /a?pin=1" is logged as "GET /a?pin=***".
std::string request_line(const http_request& request)
{
    return logged_request_line(request.method(), request.request_uri().to_string());
}

// Last step for a failed request: a std::exception raised while the error answer is built or sent
// is logged and goes no further, which the noexcept call_handler relies on.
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
    // Made before the try so that the catch can send it as well: when writing the log line throws,
    // the client still gets its 404.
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
        // The 401 and pre-flight functions below follow the same pattern: if logging, building or
        // sending fails, the exception itself becomes the answer.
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

// Reached only when the listener's own method list does not name OPTIONS. The answer is given
// without a consent check.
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

// Being noexcept lets the pool task in run_handler reach its end() calls after each handler that
// returns or throws a std::exception. An exception of another type ends the process, so handlers
// must throw only types derived from std::exception.
void call_handler(const ListenerContext& context, const http_request& request) noexcept
{
    try {
        context.handler(request);
    } catch (const std::exception& e) {
        FRAMEWORK_LOG_EXCEPTION(logging::channel_core, logging::warning, e);
        answer_exception(context.config, request, std::current_exception());
    }
}

// Blocking handlers go to the handler threads; when those and their queue are full, 503.
void run_handler(const Context& context, const http_request& request)
{
    // These handlers are not counted, so neither close() nor stop_serving waits for them and
    // running_handlers leaves them out.
    if (context->options.nonBlocking) {
        return call_handler(*context, request);
    }
    // Counted before queueing, so a handler still waiting for a thread already counts as running.
    // Counting inside the task would let a close or stop see zero while work is queued.
    context->activity->begin();
    process_activity().begin();
    // The task holds its own copies of the context and the request, so it can finish after the
    // listener is gone.
    const bool queued = WorkerPool::handlers().trySubmit([context, request] {
        call_handler(*context, request);
        context->activity->end();
        process_activity().end();
    });
    // A refused task never runs, so its two begin() calls are undone here. Each begin() needs
    // exactly one end(), or waitIdle would never see zero again.
    if (!queued) {
        context->activity->end();
        process_activity().end();
        FRAMEWORK_LOG(logging::channel_core, logging::warning, "Too many requests at once, refusing " << request_line(request));
        try {
            send_response(request, make_failure_response(error_code_t::internal_error,
                                                         web::http::status_codes::ServiceUnavailable, context->config,
                                                         request.headers()));
        } catch (const std::exception& e) {
            FRAMEWORK_LOG_EXCEPTION(logging::channel_core, logging::warning, e);
            // Falls back to a bare 503 when the full answer could not be built or sent, and does
            // nothing if a reply was already started.
            request._get_impl()->_reply_if_not_already(web::http::status_codes::ServiceUnavailable);
        }
    }
}

void handle_request(const Context& context, const http_request& request)
{
    // Covers the log line and the consent check as well as the dispatch. Exceptions of the handler
    // itself are already dealt with in call_handler.
    try {
        FRAMEWORK_LOG(logging::channel_core, logging::debug, "Handling " << request_line(request));
        if (consent::VekConsent::hasConsent(context->config, request.headers(), context->config.getContainerName())) {
            run_handler(context, request);
        } else {
            handle_unauthorized(context->config, request);
        }
    } catch (const std::exception& e) {
        FRAMEWORK_LOG_EXCEPTION(logging::channel_core, logging::warning, e);
        answer_exception(context->config, request, std::current_exception());
    }
}

bool lists(const std::vector<utility::string_t>& methods, const utility::string_t& method)
{
    // The comparison is exact, including letter case: "get" does not match a listed "GET".
    return std::find(methods.begin(), methods.end(), method) != methods.end();
}

// The gate, on the I/O thread that read the request.
void route_request(const Context& context, const http_request& request)
{
    if (context->gate == Gate::passthrough) {
        if (request.method() == web::http::methods::OPTIONS) {
            // Straight to the plug-in: no log line and no consent check.
            return run_handler(context, request);
        }
        return handle_request(context, request);
    }
    // The path is checked before the method, so an unserved method on a wrong path gets 404, not
    // 405.
    if (context->gate == Gate::exact_path && !is_base_path(request)) {
        return handle_not_found(request);
    }
    // The list comes before the OPTIONS case: a listener that names OPTIONS gets it in its
    // handler, after the consent check, instead of the ready-made pre-flight answer.
    if (lists(context->methods, request.method())) {
        return handle_request(context, request);
    }
    if (request.method() == web::http::methods::OPTIONS) {
        return handle_options(context->config, request, context->methods);
    }
    // TRACE among them: never echoed.
    handle_not_allowed(context->config, request);
}

RestListener open_listener(const VekConfig& config, const web::uri& base, std::vector<utility::string_t> methods,
                           PluginHandler handler, const ListenerOptions& options, Gate gate)
{
    if (base.scheme() != "https") {
        FRAMEWORK_THROW(VekConfigurationException("Listeners serve HTTPS only."));
    }
    constexpr char loopback_address[] = "127.0.0.1";
    const int port = base.port() > 0 ? base.port() : 443;
    // Loaded and checked here, so that a bad certificate or key fails the open loudly instead
    // of every handshake.
    const auto identity = detail::ServerTlsIdentity::forAddress(loopback_address, port);
    const Context context = std::make_shared<const ListenerContext>(
        ListenerContext{config, std::move(methods), std::move(handler), options, gate});
    auto route = std::make_shared<detail::HttpsRoute>();
    route->path = base.path().empty() ? "/" : base.path();
    route->maxBodyBytes = options.maxBodyBytes;
    route->streamedBody = options.streamedBody;
    // Both callbacks hold the context, so it lives as long as the route does, whatever happens to
    // the RestListener.
    route->dispatch = [context](const http_request& request) { route_request(context, request); };
    route->statusAnswer = [context](unsigned short status, const web::http::http_headers& headers) {
        return to_http_response(make_status_response(status, context->config, headers));
    };
    // The route is filled in completely before the lease takes it, since requests may be
    // dispatched from then on.
    detail::HttpsPortLease lease(port, identity, std::chrono::seconds(config.getTimeout()), std::move(route));
    return RestListener(std::move(lease), context->activity);
}

}  // namespace

RestListener::RestListener(detail::HttpsPortLease port, std::shared_ptr<ListenerActivity> activity)
    : opened_(true), port_(std::move(port)), activity_(std::move(activity))
{
}

RestListener::RestListener(RestListener&& other) noexcept
    : opened_(std::exchange(other.opened_, false)),
      port_(std::move(other.port_)),
      activity_(std::move(other.activity_))
{
}

RestListener& RestListener::operator=(RestListener&& other) noexcept
{
    if (this != &other) {
        // The address held so far is closed first, which may block for up to drain_timeout. The
        // self-check keeps an object from closing itself.
        close();
        opened_ = std::exchange(other.opened_, false);
        port_ = std::move(other.port_);
        activity_ = std::move(other.activity_);
    }
    return *this;
}

RestListener::~RestListener()
{
    close();
}

// The address closes at once; the handlers it started get drain_timeout to end. Those that
// do not keep their own copies of what they use and answer when they are done.
void RestListener::close() noexcept
{
    // Makes a second call harmless, and covers objects that were moved from.
    if (!opened_) {
        return;
    }
    opened_ = false;
    // The empty lease replaces the open one before the wait, so that new requests do not keep the
    // count above zero. A counted handler that closes its own listener waits for itself until the
    // timeout.
    port_ = detail::HttpsPortLease();
    if (activity_ && !activity_->waitIdle(drain_timeout)) {
        FRAMEWORK_LOG(logging::channel_core, logging::warning,
                      activity_->count() << " requests of a closed listener are still running");
    }
    activity_.reset();
}

RestListener make_exact_path_listener(const VekConfig& config, const web::uri& base,
                                      const std::vector<utility::string_t>& methods, PluginHandler handler,
                                      const ListenerOptions& options)
{
    return open_listener(config, base, methods, std::move(handler), options, Gate::exact_path);
}

RestListener make_subtree_listener(const VekConfig& config, const web::uri& base,
                                   const std::vector<utility::string_t>& methods, PluginHandler handler,
                                   const ListenerOptions& options)
{
    return open_listener(config, base, methods, std::move(handler), options, Gate::subtree);
}

RestListener make_passthrough_listener(const VekConfig& config, const web::uri& base, PluginHandler handler,
                                       const ListenerOptions& options)
{
    // The method list stays empty because route_request does not look at it for this gate.
    return open_listener(config, base, {}, std::move(handler), options, Gate::passthrough);
}

void send_response(const http_request& request, const HttpResponse& response)
{
    send_response(request, to_http_response(response));
}

void send_response(const http_request& request, const web::http::http_response& response)
{
    // The front writes the answer; the task only says it was taken.
    pplx::task<void> taken = request.reply(response);
    // A finished task is read on the spot, without scheduling a continuation. Reading it matters:
    // pplx ends the process when a task's exception is destroyed unobserved.
    if (taken.is_done()) {
        try {
            taken.get();
        } catch (const std::exception& e) {
            FRAMEWORK_LOG(logging::channel_core, logging::debug, "The answer was not delivered: " << e.what());
        }
        return;
    }
    // The continuation takes the task rather than its value, so it also runs when the reply failed
    // and can observe the exception.
    taken.then([](pplx::task<void> sent) {
        try {
            sent.get();
        } catch (const std::exception& e) {
            FRAMEWORK_LOG(logging::channel_core, logging::debug, "The answer was not delivered: " << e.what());
        }
    });
}

namespace {
std::atomic<std::uint64_t> stops{0};
}

bool stop_serving(std::chrono::milliseconds timeout)
{
    // Raised before the ports close, so that handlers whose waits watch the count can give up and
    // finish within the timeout.
    ++stops;
    detail::close_https_ports(timeout);
    // Includes handlers of listeners closed earlier, because the process counter outlives each
    // listener.
    return process_activity().waitIdle(timeout);
}

std::size_t running_handlers()
{
    return process_activity().count();
}

// The number matters only by its change: read it before a wait begins and end the wait once it
// differs.
std::uint64_t serving_stop_count()
{
    return stops.load();
}

}  // namespace orv::vek::rest
