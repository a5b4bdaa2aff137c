#include "vek/plugin/reader/QueryParameters.hpp"

#include "framework/logging/Log.hpp"

#include <map>
#include <string>

namespace orv::vek::reader {
namespace {

using framework::logging::channel_core;
using framework::logging::warning;

const std::string card_inserted = "card-inserted";

void log_parameters(const std::map<utility::string_t, utility::string_t>& parameters)
{
    for (const auto& [key, text] : parameters) {
        FRAMEWORK_LOG(channel_core, warning, key << " = " << text);
    }
}

}  // namespace

std::optional<bool> extractCardInsertedFromQueryParameters(const web::uri& uri)
{
    const auto parameters = web::uri::split_query(uri.query());
    if (parameters.empty()) {
        return std::nullopt;
    }
    if (parameters.size() > 1) {
        FRAMEWORK_LOG(channel_core, warning, "Multiple query parameters specified");
        log_parameters(parameters);
        FRAMEWORK_THROW(framework::InvalidArgumentException("Only a single query parameter is allowed."));
    }
    const auto& [key, text] = *parameters.begin();
    if (key != card_inserted) {
        FRAMEWORK_LOG(channel_core, warning, "Incorrect query parameter specified");
        log_parameters(parameters);
        FRAMEWORK_THROW(framework::InvalidArgumentException("Only \"" + card_inserted +
                                                            "\" is an allowed query parameter."));
    }
    if (text == "true") {
        return true;
    }
    if (text == "false") {
        return false;
    }
    FRAMEWORK_LOG(channel_core, warning, "Incorrect query parameter value: " << key << " = " << text);
    FRAMEWORK_THROW(framework::InvalidArgumentException("The query parameter value is invalid."));
}

}  // namespace orv::vek::reader
