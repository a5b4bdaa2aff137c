/*
 * Reads the configured known-card list once and answers GET requests for card readers through two
 * listeners, one for each URI form, both given the same handler.
 */
#include "vek/plugin/reader/ReaderPlugin.hpp"

#include "vek/core/VekRegistry.hpp"
#include "vek/plugin/PluginUri.hpp"
#include "vek/plugin/reader/SmartcardList.hpp"
#include "vek/plugin/reader/functor/GetCardReadersFunctor.hpp"
#include "vek/rest/VekRestUtils.hpp"

#include <cpprest/http_msg.h>

namespace orv::vek::reader {

ReaderPlugin::ReaderPlugin(const VekRegistry& registry)
{
    const auto& configuration = registry.getConfig();
    // With false, a missing or broken list file does not stop construction: the handler gets the
    // entries read before the failure, or none.
    const GetCardReadersFunctor handler(registry, parse_smartcard_list(configuration.getSmartCardListPath(), false));
    const std::vector<utility::string_t> get{web::http::methods::GET};
    listeners_.push_back(
        rest::make_subtree_listener(configuration, rest::make_uri(configuration, "card-readers"), get, handler));
    listeners_.push_back(rest::make_subtree_listener(
        configuration, web::uri(plugin::make_v1_uri(configuration, "card-readers")), get, handler));
}

}  // namespace orv::vek::reader
