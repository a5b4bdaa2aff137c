#include "vek/rest/SecretMask.hpp"

#include "vek/rest/HttpJson.hpp"

#include <boost/algorithm/string/predicate.hpp>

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

bool holds_secret(const value& json)
{
    if (json.is_object()) {
        for (const auto& [name, member] : json.as_object()) {
            if (boost::algorithm::iequals(name, "pin") || holds_secret(member)) {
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
    if (json.is_object()) {
        for (auto& [name, member] : json.as_object()) {
            if (boost::algorithm::iequals(name, "pin")) {
                member = value::string(masked_secret);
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

}  // namespace

bool is_secret_header(const utility::string_t& name)
{
    for (const char* secret : secret_headers) {
        if (boost::algorithm::iequals(name, secret)) {
            return true;
        }
    }
    return false;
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
