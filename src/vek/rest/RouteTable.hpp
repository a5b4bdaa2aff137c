#pragma once

#include "framework/BasicException.hpp"

#include <cpprest/details/basic_types.h>

#include <algorithm>
#include <tuple>
#include <vector>

// What the in-library route tables share: routes are tuples of (path, method, handler).

namespace orv::vek::rest {

inline constexpr char options_method[] = "OPTIONS";

// Two routes of equal path and method (letter case counts) raise
// framework::InvalidArgumentException.
template <class Route>
void check_no_duplicate_routes(const std::vector<Route>& routes)
{
    for (auto route = routes.begin(); route != routes.end(); ++route) {
        const bool duplicate = std::any_of(route + 1, routes.end(), [&](const Route& other) {
            return std::get<0>(other) == std::get<0>(*route) && std::get<1>(other) == std::get<1>(*route);
        });
        if (duplicate) {
            FRAMEWORK_THROW(
                framework::InvalidArgumentException("The list with request handlers should not contain duplicates."));
        }
    }
}

// "OPTIONS" and the method of every route, of every path: sorted, each once.
template <class Route>
std::vector<utility::string_t> allowed_route_methods(const std::vector<Route>& routes)
{
    std::vector<utility::string_t> methods{options_method};
    for (const Route& route : routes) {
        methods.push_back(std::get<1>(route));
    }
    std::sort(methods.begin(), methods.end());
    methods.erase(std::unique(methods.begin(), methods.end()), methods.end());
    return methods;
}

}  // namespace orv::vek::rest
