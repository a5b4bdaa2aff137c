#pragma once

#include <cpprest/http_headers.h>

#include <string>

namespace orv::vek::filex {

// The web application a request comes from, which its file-exchange mapping is kept under: the
// host of its origin (rest::get_origin: "Origin", else "Referer") read as a URI, without scheme
// or port, so that pages of one host share it. Neither header:
// VekHttpHeaderOriginRefererMissingException.
std::string get_app_id(const web::http::http_headers& headers);

}  // namespace orv::vek::filex
