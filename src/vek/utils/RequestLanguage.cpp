#include "vek/utils/RequestLanguage.hpp"

#include "vek/config/VekConfig.hpp"

#include <cpprest/asyncrt_utils.h>
#include <cpprest/http_headers.h>

namespace orv::vek::language {

std::string get_request_language(web::http::http_headers headers)
{
    // The header table compares names without regard to letter case.
    const auto found = headers.find(utility::conversions::to_string_t(std::string("X-Language-Code")));
    if (found == headers.end()) {
        return config::default_language_code;
    }
    return utility::conversions::to_utf8string(found->second);
}

}  // namespace orv::vek::language
