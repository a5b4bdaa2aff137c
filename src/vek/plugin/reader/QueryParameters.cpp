/*
 * Reads one optional query parameter with three normal outcomes: nullopt when it is absent,
 * otherwise true or false. Another text is logged with the parameter's name and then raised as an
 * InvalidArgumentException.
 */
#include "vek/plugin/reader/QueryParameters.hpp"

#include "framework/logging/Log.hpp"
#include "vek/rest/QueryReader.hpp"

#include <string>

namespace orv::vek::reader {
namespace {

using framework::logging::channel_core;
using framework::logging::warning;

const std::string card_inserted = "card-inserted";

}  // namespace

std::optional<bool> extractCardInsertedFromQueryParameters(const web::uri& uri)
{
    const auto text = rest::readSingleQueryParameter(uri, card_inserted, rest::QueryDecoding::none);
    if (!text) {
        return std::nullopt;
    }
    // The comparison is exact and heeds letter case: "True" or "1" matches neither branch and ends
    // in the exception.
    if (*text == "true") {
        return true;
    }
    if (*text == "false") {
        return false;
    }
    FRAMEWORK_LOG(channel_core, warning, "Incorrect query parameter value: " << card_inserted << " = " << *text);
    FRAMEWORK_THROW(framework::InvalidArgumentException("The query parameter value is invalid."));
}

}  // namespace orv::vek::reader
