/*
 * Splits a query text into key and value pairs and, for routes that take one parameter, enforces
 * that rule. readSingleQueryParameter works on the full list from readQueryParameters, so repeated
 * and unknown keys are seen and refused rather than lost.
 */
#include "vek/rest/QueryReader.hpp"

#include "framework/logging/Log.hpp"

namespace orv::vek::rest {
namespace {

using framework::logging::channel_core;
using framework::logging::warning;

// Called on pieces already split, so an encoded separator stays data: with decoding, "a=1%262"
// gives the value "1&2".
std::string decoded(const std::string& text, QueryDecoding decoding)
{
    if (decoding == QueryDecoding::none) {
        return text;
    }
    try {
        return web::uri::decode(text);
    } catch (const web::uri_exception&) {
        FRAMEWORK_THROW(framework::InvalidArgumentException("The query is not correctly percent-encoded."));
    }
}

void log_parameters(const std::vector<QueryParameter>& parameters)
{
    for (const auto& parameter : parameters) {
        FRAMEWORK_LOG(channel_core, warning, parameter.key << " = " << parameter.value);
    }
}

}  // namespace

std::vector<QueryParameter> readQueryParameters(const std::string& query, QueryDecoding decoding)
{
    std::vector<QueryParameter> parameters;
    std::string::size_type begin = 0;
    // In "a=1&&b=2" the pieces start at 0, 4 and 5, the second being empty; begin then becomes 9,
    // past the size of 8, and the loop ends. An empty query makes one pass with an empty piece.
    while (begin <= query.size()) {
        auto end = query.find_first_of("&;", begin);
        if (end == std::string::npos) {
            end = query.size();
        }
        const std::string piece = query.substr(begin, end - begin);
        if (!piece.empty()) {
            const auto equals = piece.find('=');
            if (equals == std::string::npos) {
                parameters.push_back({decoded(piece, decoding), {}});
            } else {
                // Only the first '=' splits: "a=b=c" gives the value "b=c", and "=x" an empty key.
                parameters.push_back({decoded(piece.substr(0, equals), decoding),
                                      decoded(piece.substr(equals + 1), decoding)});
            }
        }
        begin = end + 1;
    }
    return parameters;
}

std::optional<std::string> readSingleQueryParameter(const web::uri& uri, const std::string& allowedKey,
                                                    QueryDecoding decoding)
{
    const auto parameters = readQueryParameters(uri.query(), decoding);
    // A query of separators alone, such as "&&", also counts as no query.
    if (parameters.empty()) {
        return std::nullopt;
    }
    if (parameters.size() > 1) {
        FRAMEWORK_LOG(channel_core, warning, "Multiple query parameters specified");
        log_parameters(parameters);
        FRAMEWORK_THROW(framework::InvalidArgumentException("Only a single query parameter is allowed."));
    }
    // The key is compared after decoding, so with percent decoding "%61=1" matches an allowed "a".
    if (parameters.front().key != allowedKey) {
        FRAMEWORK_LOG(channel_core, warning, "Incorrect query parameter specified");
        log_parameters(parameters);
        FRAMEWORK_THROW(
            framework::InvalidArgumentException("Only \"" + allowedKey + "\" is an allowed query parameter."));
    }
    // A bare key without '=' returns an empty string, which callers can tell from nullopt.
    return parameters.front().value;
}

}  // namespace orv::vek::rest
