// A container library written by hand against the eight exports, for the host's tests.
// One source builds several variants (compile definitions): the full library, and ones that
// lack an export, refuse their instance, fail their identity or answer garbage. Every variant
// can be made to block in plugin_name, as a library stuck in a call does, until the test lets
// it go.
//
// Routes of the full library (relative path of the request):
//   OPTIONS any path   the pre-flight answer of the library's own route table
//   /fail              an answer buffer is set, then failure is reported
//   /no-status         an answer without "status-code"
//   /no-answer         success without an answer
//   /garbage           an answer that is no JSON
//   /log?level=N       one log line at level N through the host's callback
//   anything else      200 with what arrived: method, URIs, origin, body and configuration

#include "vek/plugin/PluginExports.hpp"

#include <cpprest/json.h>
#include <cpprest/uri.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>

#define ORV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using web::json::value;

struct Instance {
    value config;
};

std::mutex instance_mutex;
std::shared_ptr<Instance> instance;
std::atomic<plugin_log_function_t> log_function{nullptr};

std::atomic<int> create_calls{0};
std::atomic<int> destroy_calls{0};
std::atomic<int> outstanding_answers{0};

std::mutex hold_mutex;
std::condition_variable hold_changed;
bool identity_held = false;
int held_calls = 0;

void wait_while_held()
{
    std::unique_lock<std::mutex> lock(hold_mutex);
    ++held_calls;
    hold_changed.wait(lock, [] { return !identity_held; });
    --held_calls;
}

void log_line(int level, const std::string& text)
{
    if (const plugin_log_function_t log = log_function.load()) {
        log(level, __PRETTY_FUNCTION__, __FILE__, __LINE__, (text + " [test-container]").c_str());
    }
}

std::shared_ptr<Instance> checked(void* handle)
{
    std::lock_guard<std::mutex> lock(instance_mutex);
    if (!instance || instance.get() != handle) {
        return nullptr;
    }
    return instance;
}

int copy_text(void* handle, const std::string& text, char* buffer, unsigned int size)
{
    if (!checked(handle)) {
        return -1;
    }
    const auto needed = static_cast<unsigned int>(text.size() + 1);
    if (buffer == nullptr || size < needed) {
        return static_cast<int>(needed);
    }
    std::memcpy(buffer, text.c_str(), needed);
    return 0;
}

char* make_answer(const std::string& text)
{
    char* answer = new char[text.size() + 1];
    std::memcpy(answer, text.c_str(), text.size() + 1);
    ++outstanding_answers;
    return answer;
}

value header_entry(const std::string& key, const std::string& text)
{
    value entry = value::object();
    entry["key"] = value::string(key);
    entry["value"] = value::string(text);
    return entry;
}

std::string find_header(const value& request, const std::string& name)
{
    for (const value& entry : request.at("headers").as_array()) {
        if (utility::details::str_iequal(entry.at("key").as_string(), name)) {
            return entry.at("value").as_string();
        }
    }
    return "";
}

std::string response_text(int status, const value& body, std::vector<value> headers)
{
    value response = value::object();
    response["status-code"] = value::number(status);
    response["headers"] = value::array(std::move(headers));
    if (!body.is_null()) {
        response["body"] = body;
    }
    return response.serialize();
}

std::string config_text(const Instance& plugin, const char* key)
{
    return plugin.config.has_field(key) ? plugin.config.at(key).as_string() : "";
}

// Returns the answer text, or null for the routes that answer none.
const char* answer_request(const Instance& plugin, const std::string& text, bool& failed)
{
#ifdef ORV_TC_GARBAGE
    (void)plugin;
    (void)text;
    failed = false;
    return make_answer("<html>no JSON here");
#else
    const value request = value::parse(text);
    const std::string method = request.at("method").as_string();
    const web::uri relative(request.at("relative-uri").as_string());
    const std::string path = relative.path();
    failed = false;

    if (method == "OPTIONS") {
        return make_answer(response_text(
            204, value::null(),
            {header_entry("Access-Control-Allow-Methods", "GET, POST, OPTIONS"),
             header_entry("Access-Control-Allow-Origin", find_header(request, "Origin"))}));
    }
    if (path == "/fail") {
        failed = true;
        return make_answer(response_text(200, value::null(), {}));
    }
    if (path == "/no-status") {
        return make_answer("{\"headers\":[]}");
    }
    if (path == "/no-answer") {
        return nullptr;
    }
    if (path == "/garbage") {
        return make_answer("<html>no JSON here");
    }
    if (path == "/log") {
        const auto query = web::uri::split_query(relative.query());
        const auto level = query.find("level");
        const int number = level == query.end() ? 3 : std::stoi(level->second);
        log_line(number, "log line at level " + std::to_string(number));
        return make_answer(response_text(200, value::null(), {}));
    }

    value data = value::object();
    data["id"] = value::string(ORV_TC_ID);
    data["method"] = value::string(method);
    data["relative-uri"] = value::string(request.at("relative-uri").as_string());
    data["request-uri"] = value::string(request.at("request-uri").as_string());
    data["origin"] = value::string(find_header(request, "Origin"));
    if (request.has_field("body")) {
        data["body"] = request.at("body");
    }
    data["container_name"] = value::string(config_text(plugin, "container_name"));
    data["container_config_path"] = value::string(config_text(plugin, "container_config_path"));
    data["run_mode"] = value::string(config_text(plugin, "run_mode"));
    value body = value::object();
    body["success"] = value::boolean(true);
    body["data"] = data;
    return make_answer(response_text(200, body, {header_entry("X-Test-Container", ORV_TC_ID)}));
#endif
}

}  // namespace

ORV_EXPORT int create_plugin(const char* config, void** handle)
{
    ++create_calls;
#ifdef ORV_TC_REFUSE_CREATE
    (void)config;
    (void)handle;
    log_line(0, "instance refused");
    return -1;
#else
    try {
        auto created = std::make_shared<Instance>(Instance{value::parse(config)});
        std::lock_guard<std::mutex> lock(instance_mutex);
        if (instance) {
            return -1;
        }
        instance = std::move(created);
        *handle = instance.get();
        log_line(3, "instance created");
        return 0;
    } catch (const std::exception&) {
        return -1;
    }
#endif
}

ORV_EXPORT int destroy_plugin(void* handle)
{
    ++destroy_calls;
    std::lock_guard<std::mutex> lock(instance_mutex);
    if (!instance || instance.get() != handle) {
        return -1;
    }
    instance.reset();
    return 0;
}

ORV_EXPORT int plugin_id(void* handle, char* buffer, unsigned int size)
{
#ifdef ORV_TC_FAIL_IDENTITY
    // As a library answers that holds no instance.
    (void)handle;
    (void)buffer;
    (void)size;
    return -1;
#else
    return copy_text(handle, ORV_TC_ID, buffer, size);
#endif
}

ORV_EXPORT int plugin_name(void* handle, char* buffer, unsigned int size)
{
    wait_while_held();
    return copy_text(handle, ORV_TC_NAME, buffer, size);
}

ORV_EXPORT int plugin_version(void* handle, char* buffer, unsigned int size)
{
    return copy_text(handle, ORV_TC_VERSION, buffer, size);
}

#ifndef ORV_TC_WITHOUT_REQUEST_EXPORT
ORV_EXPORT int plugin_handle_http_request(void* handle, const char* request, char** response)
{
    const std::shared_ptr<Instance> plugin = checked(handle);
    if (!plugin) {
        return -1;
    }
    try {
        bool failed = false;
        const char* answer = answer_request(*plugin, request, failed);
        if (answer != nullptr) {
            *response = const_cast<char*>(answer);
        }
        return failed ? -1 : 0;
    } catch (const std::exception& e) {
        log_line(0, std::string("request failed: ") + e.what());
        return -1;
    }
}
static_assert(std::is_same_v<decltype(&plugin_handle_http_request), plugin_handle_http_request_t>);
#endif

ORV_EXPORT int plugin_free_http_response(void* handle, const char* response)
{
    if (!checked(handle)) {
        return -1;
    }
    if (response != nullptr) {
        delete[] response;
        --outstanding_answers;
    }
    return 0;
}

#ifndef ORV_TC_WITHOUT_LOG_EXPORT
ORV_EXPORT int plugin_set_log_function(plugin_log_function_t log)
{
    log_function = log;
    return 0;
}
static_assert(std::is_same_v<decltype(&plugin_set_log_function), plugin_set_log_function_t>);
#endif

static_assert(std::is_same_v<decltype(&create_plugin), create_plugin_t>);
static_assert(std::is_same_v<decltype(&destroy_plugin), destroy_plugin_t>);
static_assert(std::is_same_v<decltype(&plugin_id), plugin_info_t>);
static_assert(std::is_same_v<decltype(&plugin_free_http_response), plugin_free_http_response_t>);

// What the tests read back through their own handle on the same library.
ORV_EXPORT int test_container_create_calls()
{
    return create_calls;
}

ORV_EXPORT int test_container_destroy_calls()
{
    return destroy_calls;
}

ORV_EXPORT int test_container_outstanding_answers()
{
    return outstanding_answers;
}

// From now on plugin_name blocks until test_container_release_identity.
ORV_EXPORT int test_container_hold_identity()
{
    std::lock_guard<std::mutex> lock(hold_mutex);
    identity_held = true;
    return 0;
}

ORV_EXPORT int test_container_release_identity()
{
    {
        std::lock_guard<std::mutex> lock(hold_mutex);
        identity_held = false;
    }
    hold_changed.notify_all();
    return 0;
}

// Calls blocked in plugin_name now.
ORV_EXPORT int test_container_held_calls()
{
    std::lock_guard<std::mutex> lock(hold_mutex);
    return held_calls;
}
