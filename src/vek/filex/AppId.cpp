/*
 * Reduces a request's origin to its host name, the key of its mapping.
 */
#include "vek/filex/AppId.hpp"

#include "vek/rest/VekRestUtils.hpp"

#include <cpprest/base_uri.h>

namespace orv::vek::filex {

std::string get_app_id(const web::http::http_headers& headers) { return web::uri(rest::get_origin(headers)).host(); }

}  // namespace orv::vek::filex
