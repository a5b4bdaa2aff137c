/*
 * Converts requests and responses to compact JSON text and back, for the boundary between the
 * service and the container libraries. The two writers share headers_to_json; the two readers
 * share headers_from_json and body_or_null, so both message kinds treat headers and an absent body
 * alike. Readers let the JSON library's exceptions pass to the caller and build the record only
 * after every field has been read.
 */
#include "vek/rest/HttpJson.hpp"

#include <cmath>
#include <utility>
#include <vector>

namespace orv::vek::rest {
namespace {

using web::json::value;

// http_headers keeps one entry per name, so a name appears once in the array, with its joined text
// as the value.
value headers_to_json(const web::http::http_headers& headers)
{
    std::vector<value> entries;
    entries.reserve(headers.size());
    for (const auto& [name, text] : headers) {
        value entry = value::object();
        entry["key"] = value::string(name);
        entry["value"] = value::string(text);
        entries.push_back(std::move(entry));
    }
    return value::array(std::move(entries));
}

// An absent "body" and an explicit null read the same, which matches the writers leaving a null
// body out.
value body_or_null(const value& json)
{
    return json.has_field("body") ? json.at("body") : value::null();
}

// The range is checked before the cut: 200.9 becomes 200 and 65535.5 becomes 65535, while 65536
// and -0.5 raise.
HttpResponse::status_code_t status_from_json(const value& status)
{
    const double number = status.as_double();
    // Fractions are cut; a value the 16-bit status cannot hold is a broken answer, not a
    // status to wrap around.
    if (!(number >= 0 && number < 65536)) {
        throw web::json::json_exception("status-code out of range");
    }
    return static_cast<HttpResponse::status_code_t>(std::trunc(number));
}

}  // namespace

std::string request_to_json(const HttpRequest& request)
{
    value json = value::object();
    json["method"] = value::string(request.method());
    json["headers"] = headers_to_json(request.headers());
    json["request-uri"] = value::string(request.requestUri().to_string());
    json["relative-uri"] = value::string(request.relativeUri().to_string());
    if (!request.jsonBody().is_null()) {
        json["body"] = request.jsonBody();
    }
    return json.serialize();
}

// The byte body of the result stays empty, because the constructor's last argument is left at its
// default.
HttpRequest request_from_json(const std::string& text)
{
    const value json = value::parse(text);
    value body = body_or_null(json);
    web::http::http_headers headers = headers_from_json(json.at("headers"));
    utility::string_t method = json.at("method").as_string();
    web::uri relativeUri(json.at("relative-uri").as_string());
    web::uri requestUri(json.at("request-uri").as_string());
    return HttpRequest(std::move(requestUri), std::move(relativeUri), std::move(method), std::move(headers),
                       std::move(body));
}

std::string response_to_json(const HttpResponse& response)
{
    value json = value::object();
    json["headers"] = headers_to_json(response.headers());
    json["status-code"] = value::number(static_cast<std::uint32_t>(response.statusCode()));
    if (!response.jsonBody().is_null()) {
        json["body"] = response.jsonBody();
    }
    return json.serialize();
}

HttpResponse response_from_json(const std::string& text)
{
    const value json = value::parse(text);
    value body = body_or_null(json);
    web::http::http_headers headers = headers_from_json(json.at("headers"));
    const HttpResponse::status_code_t status = status_from_json(json.at("status-code"));
    return HttpResponse(status, std::move(body), std::move(headers));
}

// Raises web::json::json_exception when the value is not an array; an empty array gives empty
// headers.
web::http::http_headers headers_from_json(const value& headers)
{
    web::http::http_headers result;
    for (const value& entry : headers.as_array()) {
        const utility::string_t text = entry.at("value").as_string();
        const utility::string_t name = entry.at("key").as_string();
        result.add(name, text);
    }
    return result;
}

}  // namespace orv::vek::rest
