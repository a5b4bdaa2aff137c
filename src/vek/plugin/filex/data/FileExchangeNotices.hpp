#pragma once

#include <string>

namespace web::http {
class http_headers;
}

// The titles and texts of the notifications that end a download or an upload, in the page's
// language ("X-Language-Code": en, fr, nl or de in any letter case; anything else English).
namespace orv::vek::filex {

std::string download_success_title(const web::http::http_headers& headers);
std::string download_success_text(const web::http::http_headers& headers);
std::string download_failure_title(const web::http::http_headers& headers);
std::string download_failure_text(const web::http::http_headers& headers);
std::string upload_success_title(const web::http::http_headers& headers);
std::string upload_success_text(const web::http::http_headers& headers);
std::string upload_failure_title(const web::http::http_headers& headers);
std::string upload_failure_text(const web::http::http_headers& headers);

}  // namespace orv::vek::filex
