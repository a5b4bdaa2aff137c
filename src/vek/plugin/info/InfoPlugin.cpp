/*
 * Serves four GET addresses, each through its own exact-path listener kept in listeners_. The
 * constructor ties each address to a small handler, which logs the request and passes a document
 * builder to answer. That function wraps the built JSON in a success response, so the handlers
 * differ only in their builder and log text.
 */
#include "vek/plugin/info/InfoPlugin.hpp"

#include "framework/logging/Log.hpp"
#include "vek/core/VekRegistry.hpp"
#include "vek/plugin/AnswerRequest.hpp"
#include "vek/plugin/PluginManager.hpp"
#include "vek/plugin/PluginUri.hpp"
#include "vek/plugin/info/data/InfoDocuments.hpp"
#include "vek/rest/VekRestUtils.hpp"

#include <utility>

namespace orv::vek::info {
namespace {

using framework::logging::channel_core;
using framework::logging::debug;

// Answers the request with the built document, or with the error body of whatever failed.
template <class Build>
void answer(const VekRegistry& registry, const web::http::http_request& request, Build build)
{
    const auto& configuration = registry.getConfig();
    // build() is called inside the callback, not before it, so that an exception from a builder is
    // also turned into an error answer.
    plugin::answer_request(configuration, request,
                           [&] { return rest::make_success_response(build(), configuration, request.headers()); });
}

void get_info(const VekRegistry& registry, web::http::http_request request)
{
    FRAMEWORK_LOG(channel_core, debug, "Handled GET Info");
    answer(registry, request, [&registry] { return make_info_document(registry); });
}

void get_info_v1(const VekRegistry& registry, web::http::http_request request)
{
    // The text is the same as in get_info, so this log line alone does not tell the two documents
    // apart.
    FRAMEWORK_LOG(channel_core, debug, "Handled GET Info");
    answer(registry, request, [&registry] { return make_info_v1_document(registry); });
}

void get_plugin_info(const plugin::PluginManager& manager, const VekRegistry& registry, web::http::http_request request)
{
    FRAMEWORK_LOG(channel_core, debug, "Handled GET Plugins");
    // getPlugins() is called within the builder, so each request gets a fresh list; the registry
    // serves only to supply the configuration.
    answer(registry, request, [&manager] { return make_plugin_list(manager.getPlugins()); });
}

}  // namespace

InfoPlugin::InfoPlugin(const plugin::PluginManager& manager, const VekRegistry& registry)
{
    const auto& configuration = registry.getConfig();
    const std::vector<utility::string_t> get{web::http::methods::GET};
    // Shared by the first two listeners, so both addresses give the same document. The registry is
    // held by value, since the handler outlives this constructor call.
    const auto info = [registry](web::http::http_request request) { get_info(registry, std::move(request)); };
    // The info documents are built from memory and the system's name: answered on the I/O
    // threads. The plug-in list asks each container library, so it runs as any handler does.
    rest::ListenerOptions inMemory;
    inMemory.nonBlocking = true;
    listeners_.push_back(
        rest::make_exact_path_listener(configuration, rest::make_base_uri(configuration), get, info, inMemory));
    listeners_.push_back(
        rest::make_exact_path_listener(configuration, rest::make_uri(configuration, ""), get, info, inMemory));
    listeners_.push_back(rest::make_exact_path_listener(
        configuration, web::uri(plugin::make_v1_uri(configuration, "")), get,
        [registry](web::http::http_request request) { get_info_v1(registry, std::move(request)); }, inMemory));
    // Leave inMemory out here: with it, a slow container library would hold up an I/O thread. The
    // manager is copied into the handler along with the registry.
    listeners_.push_back(rest::make_exact_path_listener(
        configuration, web::uri(plugin::make_v1_uri(configuration, "plugins")), get,
        [manager, registry](web::http::http_request request) {
            get_plugin_info(manager, registry, std::move(request));
        }));
}

}  // namespace orv::vek::info
