#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace web::http {
class http_request;
}

namespace orv::vek::filex {

// One part of a multipart/form-data body: each parameter of its Content-Disposition header
// ("name", "filename") and, under "value", its content.
using FormPart = std::unordered_map<std::string, std::vector<std::uint8_t>>;
// The parts by their "name" parameter (empty when a part has none); of two parts with one
// name the first is kept.
using FormParts = std::unordered_map<std::string, FormPart>;

// The parts of a request's multipart/form-data body. The boundary is what follows the last
// "; boundary=----" of the Content-Type; without one the result is empty. A body that is not
// whole (no closing delimiter, a part cut short) gives no parts at all. Never raises.
FormParts parse_download_input(const web::http::http_request& request);

// The boundary token of a Content-Type as the parsers read it; empty without one.
std::string form_boundary(const std::string& contentType);
// The Content-Disposition parameters among the header lines of one part.
FormPart form_part_headers(std::string_view headers);

// The same from the Content-Type text and the body bytes.
FormParts parse_form_data(const std::string& contentType, const std::vector<std::uint8_t>& body);

}  // namespace orv::vek::filex
