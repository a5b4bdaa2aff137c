#pragma once

#include <cpprest/base_uri.h>

#include <optional>
#include <string>
#include <vector>

namespace orv::vek::rest {

struct QueryParameter {
    std::string key;
    std::string value;
};

// Whether keys and values are percent-decoded; each route says which it reads.
enum class QueryDecoding { none, percent };

// Every parameter of a query text, in order. Parameters are separated by '&' or ';', a key from
// its value by the first '='. Unlike the HTTP library's splitter nothing is dropped: a repeated
// key is listed each time and a parameter without '=' is its key with an empty value. Empty
// pieces ("a=1&&b=2", a trailing '&') carry nothing and are skipped. Bad percent-encoding, when
// decoding, raises framework::InvalidArgumentException.
std::vector<QueryParameter> readQueryParameters(const std::string& query, QueryDecoding decoding);

// The value of the one parameter a route allows, nothing without a query. Two or more
// parameters (the same key twice included), or one with another key, log a warning and one
// line per parameter, then raise framework::InvalidArgumentException.
std::optional<std::string> readSingleQueryParameter(const web::uri& uri, const std::string& allowedKey,
                                                    QueryDecoding decoding);

}  // namespace orv::vek::rest
