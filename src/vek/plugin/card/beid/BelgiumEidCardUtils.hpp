#pragma once

#include <cpprest/base_uri.h>

#include <string>
#include <vector>

namespace orv::vek::card::beid {

class BelgiumEidCardUtils {
public:
    // The words of the one allowed parameter "filter", split at every comma (empty words kept),
    // not percent-decoded; none without a query. Any other or a second parameter raises
    // framework::InvalidArgumentException.
    static std::vector<std::string> extractFilterFromQueryParameters(const web::uri& uri);
};

}  // namespace orv::vek::card::beid
