#pragma once

#include <string>

namespace web::http {
class http_headers;
}

namespace orv::vek::language {

// The language a page wants its texts in: the "X-Language-Code" header (name in any letter
// case) as sent, or "en" without it.
std::string get_request_language(web::http::http_headers headers);

}  // namespace orv::vek::language
