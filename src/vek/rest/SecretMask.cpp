#include "vek/rest/SecretMask.hpp"

#include "framework/card/protocol/PinCommandTrace.hpp"
#include "vek/rest/HttpJson.hpp"

#include <boost/algorithm/string/predicate.hpp>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace orv::vek::rest {
namespace {

using web::json::value;

const char* const secret_headers[] = {"Authorization", "X-Encrypted-Pin", "X-Encrypted-Can"};

web::http::http_headers mask_headers(const web::http::http_headers& headers)
{
    web::http::http_headers masked = headers;
    for (auto& [name, text] : masked) {
        if (is_secret_header(name)) {
            text = masked_secret;
        }
    }
    return masked;
}

// The application-data form of a payment card: its PAN and the holder's name together.
bool is_cardholder_data(const value& json)
{
    return json.is_object() && json.has_string_field("pan") && json.has_string_field("name");
}

// The instruction of an APDU given as fields, when its text reads as a PIN-carrying one.
bool names_pin_instruction(const value& object)
{
    if (!object.has_field("ins") || !object.at("ins").is_string()) {
        return false;
    }
    try {
        return framework::card::protocol::carries_pin(
            static_cast<std::uint8_t>(std::stoul(object.at("ins").as_string(), nullptr, 16)));
    } catch (const std::exception&) {
        return false;
    }
}

// What a member of `object` shows in a log when it carries a secret: a PIN, a PIN-carrying
// command ("tx") by the card trace's rule, or the data of an APDU whose instruction carries one.
std::optional<value> masked_member(const value& object, const utility::string_t& name, const value& member)
{
    if (boost::algorithm::iequals(name, "pin")) {
        return value::string(masked_secret);
    }
    if (name == "tx" && member.is_string()) {
        const std::string shown = framework::card::protocol::loggable_command_text(member.as_string());
        if (shown != member.as_string()) {
            return value::string(shown);
        }
    }
    if (name == "data" && member.is_string() && !member.as_string().empty() && names_pin_instruction(object)) {
        return value::string(masked_secret);
    }
    return std::nullopt;
}

bool holds_secret(const value& json)
{
    if (is_cardholder_data(json)) {
        return true;
    }
    if (json.is_object()) {
        for (const auto& [name, member] : json.as_object()) {
            if (masked_member(json, name, member) || holds_secret(member)) {
                return true;
            }
        }
    } else if (json.is_array()) {
        for (const value& element : json.as_array()) {
            if (holds_secret(element)) {
                return true;
            }
        }
    }
    return false;
}

bool holds_secret(const web::http::http_headers& headers)
{
    for (const auto& entry : headers) {
        if (is_secret_header(entry.first)) {
            return true;
        }
    }
    return false;
}

void mask_in_place(value& json)
{
    if (is_cardholder_data(json)) {
        json["pan"] = value::string(masked_pan(json.at("pan").as_string()));
        json["name"] = value::string(masked_secret);
    }
    if (json.is_object()) {
        const value original = json;
        for (auto& [name, member] : json.as_object()) {
            if (auto shown = masked_member(original, name, member)) {
                member = std::move(*shown);
            } else {
                mask_in_place(member);
            }
        }
    } else if (json.is_array()) {
        for (auto& element : json.as_array()) {
            mask_in_place(element);
        }
    }
}

// Query fields with their values masked: "pin=1234&flag=&token" gives "pin=***&flag=&***".
std::string masked_query(std::string_view query)
{
    std::string masked;
    while (true) {
        const auto end = query.find('&');
        const std::string_view field = query.substr(0, end);
        const auto equals = field.find('=');
        if (equals == std::string_view::npos) {
            // A bare field may be a token sent on its own.
            masked += field.empty() ? "" : masked_secret;
        } else {
            masked.append(field.substr(0, equals + 1));
            masked += equals + 1 == field.size() ? "" : masked_secret;
        }
        if (end == std::string_view::npos) {
            return masked;
        }
        masked += '&';
        query.remove_prefix(end + 1);
    }
}

// Cut so that the marker fits within the bound, never inside a UTF-8 sequence.
void cut_to_bound(std::string& line)
{
    if (line.size() <= max_logged_request_line_bytes) {
        return;
    }
    std::size_t keep = max_logged_request_line_bytes - (sizeof(request_line_cut_marker) - 1);
    while (keep > 0 && (static_cast<unsigned char>(line[keep]) & 0xC0) == 0x80) {
        --keep;
    }
    line.resize(keep);
    line += request_line_cut_marker;
}

}  // namespace

std::string logged_request_line(const std::string& method, const std::string& target)
{
    // Only what can still show is copied: a target may be as long as the header limit allows.
    const std::string_view sent(target);
    const std::size_t fragment = std::min(sent.find('#'), sent.size());
    const std::size_t query = std::min(sent.find('?'), fragment);
    std::string line = method.substr(0, max_logged_request_line_bytes);
    line += ' ';
    line.append(sent.substr(0, std::min(query, max_logged_request_line_bytes)));
    if (query < fragment && line.size() <= max_logged_request_line_bytes) {
        line += '?';
        line += masked_query(sent.substr(query + 1, fragment - query - 1));
    }
    if (fragment < sent.size()) {
        line += '#';
    }
    cut_to_bound(line);
    return line;
}

bool is_secret_header(const utility::string_t& name)
{
    for (const char* secret : secret_headers) {
        if (boost::algorithm::iequals(name, secret)) {
            return true;
        }
    }
    return false;
}

std::string masked_pan(const std::string& pan)
{
    if (pan.size() <= pan_leading_digits + pan_trailing_digits) {
        return std::string(pan.size(), '*');
    }
    return pan.substr(0, pan_leading_digits) + std::string(pan.size() - pan_leading_digits - pan_trailing_digits, '*') +
           pan.substr(pan.size() - pan_trailing_digits);
}

value mask_secrets(const value& body)
{
    value masked = body;
    mask_in_place(masked);
    return masked;
}

// Copies are made only of records that hold a secret: most answers are logged as they are.
std::string request_log_text(const HttpRequest& request)
{
    if (!holds_secret(request.headers()) && !holds_secret(request.jsonBody())) {
        return request_to_json(request);
    }
    return request_to_json(HttpRequest(request.requestUri(), request.relativeUri(), request.method(),
                                       mask_headers(request.headers()), mask_secrets(request.jsonBody())));
}

std::string response_log_text(const HttpResponse& response)
{
    if (!holds_secret(response.headers()) && !holds_secret(response.jsonBody())) {
        return response_to_json(response);
    }
    return response_to_json(
        HttpResponse(response.statusCode(), mask_secrets(response.jsonBody()), mask_headers(response.headers())));
}

}  // namespace orv::vek::rest
