#pragma once

#include "vek/rest/HttpRequest.hpp"
#include "vek/rest/HttpResponse.hpp"

#include <cpprest/json.h>

#include <cstddef>
#include <string>

// Secrets never reach a log: wherever a request or a body is logged, the values of the
// "Authorization", "X-Encrypted-Pin" and "X-Encrypted-Can" headers and of every "pin" member
// of a JSON body are shown as "***", and so are the values of a logged request line's query.
// A payment card's holder data (an object with both "pan" and "name") show the PAN as its first
// six and last four digits with "*" between, and the name as "***".
// A PIN-carrying command written as hex ("tx") shows its header and Lc, then "***", as the card
// trace shows it; so does the "data" of an APDU given as fields whose "ins" carries a PIN.

namespace orv::vek::rest {

inline constexpr char masked_secret[] = "***";

// True for a header that carries a secret (names compared without regard to letter case).
bool is_secret_header(const utility::string_t& name);

// A copy of `body` whose secret members and cardholder data (above), at any depth, are masked.
web::json::value mask_secrets(const web::json::value& body);

// Digits a masked PAN shows at its start and at its end; a shorter PAN shows none.
inline constexpr std::size_t pan_leading_digits = 6;
inline constexpr std::size_t pan_trailing_digits = 4;
// "541333******0434" for "5413330089010434"; all "*" when the PAN has no more digits than it shows.
std::string masked_pan(const std::string& pan);

// A logged request line is at most this long; a longer one ends with request_line_cut_marker.
inline constexpr std::size_t max_logged_request_line_bytes = 4 * 1024;
inline constexpr char request_line_cut_marker[] = "...[cut]";

// "METHOD target" for the log: each non-empty query value (and each query field without "=")
// shown as "***", the keys kept ("?pin=***&flag="), anything after "#" dropped, and the whole
// cut to max_logged_request_line_bytes. `target` is the request target as sent or parsed.
std::string logged_request_line(const std::string& method, const std::string& target);

// The JSON text of the record (request_to_json, response_to_json) with its secrets masked.
std::string request_log_text(const HttpRequest& request);
std::string response_log_text(const HttpResponse& response);

}  // namespace orv::vek::rest
