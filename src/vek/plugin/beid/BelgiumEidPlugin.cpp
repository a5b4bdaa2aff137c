/*
 * Maps the HTTP routes of the Belgian eID container to card operations. A request enters
 * handle_http_request and goes to the listener, which was built from the table in create_routes,
 * where each row pairs a path and a method with a handler. A handler logs its entry line, turns
 * the query or JSON body into typed input where the route takes one, and calls one operation with
 * the configuration, headers and reader name. Parsing comes first, so a bad filter or body raises
 * without the operation being called.
 */
#include "vek/plugin/beid/BelgiumEidPlugin.hpp"

#include "framework/logging/Log.hpp"
#include "vek/plugin/BoundCertificateTrust.hpp"
#include "vek/plugin/beid/BeidOperations.hpp"
#include "vek/plugin/beid/data/Serializer.hpp"
#include "vek/plugin/card/beid/BelgiumEidCardUtils.hpp"

#include <algorithm>

namespace orv::vek::plugin::beid {
namespace {

using config::VekConfig;
using rest::HttpRequest;
using rest::HttpResponse;

// Written when a handler starts, whatever comes of the request.
void log_handled(const char* what)
{
    FRAMEWORK_LOG(framework::logging::channel_core, framework::logging::debug, "Handled " << what);
}

// What a filter word selects; `certificate` words are the only ones the certificates route reads.
struct FilterWord {
    const char* word;
    // A pointer to member, so that one loop can set whichever flag a row names.
    bool ReadSelection::*part;
    bool certificate;
};
// Words are compared as they stand, so "RN" or "root_certificate" selects nothing. A new part
// needs a row here before the filter routes can select it.
constexpr FilterWord filter_words[] = {
    {"rn", &ReadSelection::rn, false},
    {"address", &ReadSelection::address, false},
    {"picture", &ReadSelection::picture, false},
    {"token", &ReadSelection::token, false},
    {"rrn-certificate", &ReadSelection::rrn_certificate, true},
    {"root-certificate", &ReadSelection::root_certificate, true},
    {"citizen-certificate", &ReadSelection::citizen_certificate, true},
    {"authentication-certificate", &ReadSelection::authentication_certificate, true},
    {"non-repudiation-certificate", &ReadSelection::non_repudiation_certificate, true},
};

// Without filter words every part the route offers; otherwise those named, exactly.
ReadSelection selection_of(const HttpRequest& request, bool certificatesOnly)
{
    const std::vector<std::string> words = parse_query_parameters(request.requestUri());
    ReadSelection selection;
    for (const auto& entry : filter_words) {
        // Skipped parts keep the value a fresh ReadSelection gives them. On the certificates route
        // the filter "rn" therefore matches no row, and the five certificate flags become false.
        if (certificatesOnly && !entry.certificate) {
            continue;
        }
        // With the filter "rn,token" on the full route, those two flags become true and the other
        // seven false. Unknown words are passed over without an error; an empty word matches
        // nothing, yet still makes the list non-empty and so turns off the select-all case.
        selection.*entry.part = words.empty() || std::find(words.begin(), words.end(), entry.word) != words.end();
    }
    return selection;
}

HttpResponse handle_beid_get(const VekConfig& config, const HttpRequest& request, const std::string& reader)
{
    log_handled("GET BeID data");
    return beid_read(config, request.headers(), reader, selection_of(request, false));
}

HttpResponse handle_certificates_get(const VekConfig& config, const HttpRequest& request, const std::string& reader)
{
    log_handled("GET BeID Certificates");
    return beid_read(config, request.headers(), reader, selection_of(request, true));
}

// A route that takes nothing but the reader: its entry line, then its operation.
template <const char* What,
          HttpResponse (*Operation)(const VekConfig&, const web::http::http_headers&, const std::string&)>
HttpResponse handle_plain_get(const VekConfig& config, const HttpRequest& request, const std::string& reader)
{
    log_handled(What);
    return Operation(config, request.headers(), reader);
}

// Named arrays, because a string literal cannot be a template argument; handle_plain_get takes the
// address of one of these at compile time.
constexpr char rn_line[] = "GET BeID Rn#Data";
constexpr char address_line[] = "GET BeID RN#Address";
constexpr char picture_line[] = "GET BeID RN#Photo";
constexpr char token_line[] = "GET BeID TokenInfo";
constexpr char rrn_line[] = "GET BeID RRN Certificate";
constexpr char root_line[] = "GET BeID Root Certificate";
constexpr char citizen_line[] = "GET BeID Citizen Certificate";
constexpr char authentication_line[] = "GET BeID Authentication Certificate";
constexpr char non_repudiation_line[] = "GET BeID Non Repudiation Certificate";
constexpr char algorithms_line[] = "GET BeID supported algorithm references";

HttpResponse handle_sign_post(const VekConfig& config, const HttpRequest& request, const std::string& reader)
{
    log_handled("POST BeID handle Sign");
    // The input owns the PIN, and its destructor wipes it whether the operation returns or throws.
    const SignInput input = Serializer::parseSignInput(config, request.jsonBody());
    return beid_sign(config, request.headers(), reader, input);
}

HttpResponse handle_verify_pin_post(const VekConfig& config, const HttpRequest& request, const std::string& reader)
{
    log_handled("POST BeID handle Verify PIN");
    const VerifyPinInput input = Serializer::parseVerifyPinInput(config, request.jsonBody());
    return beid_verify_pin(config, request.headers(), reader, input);
}

HttpResponse handle_authenticate_post(const VekConfig& config, const HttpRequest& request,
                                      const std::string& reader)
{
    log_handled("POST BeID handle Authenticate");
    // The body has the same form as a sign request; only the operation called with it differs.
    const SignInput input = Serializer::parseSignInput(config, request.jsonBody());
    return beid_authenticate(config, request.headers(), reader, input);
}

}  // namespace

std::vector<std::string> parse_query_parameters(const web::uri& requestUri)
{
    return vek::card::beid::BelgiumEidCardUtils::extractFilterFromQueryParameters(requestUri);
}

std::vector<reader::ReaderRoute> create_routes()
{
    // One instance serves both GET rows, so "sign" and "authenticate" log the same line and answer
    // alike. Their POST rows share the path and are told apart by the method.
    const auto algorithms = handle_plain_get<algorithms_line, beid_get_supported_algorithms>;
    return {
        {"", "GET", handle_beid_get},
        {"rn", "GET", handle_plain_get<rn_line, beid_read_rn>},
        {"address", "GET", handle_plain_get<address_line, beid_read_address>},
        {"picture", "GET", handle_plain_get<picture_line, beid_read_picture>},
        {"token", "GET", handle_plain_get<token_line, beid_read_token_info>},
        {"certificates", "GET", handle_certificates_get},
        {"certificates/rrn", "GET", handle_plain_get<rrn_line, beid_read_rrn_certificate>},
        {"certificates/root", "GET", handle_plain_get<root_line, beid_read_root_certificate>},
        {"certificates/citizen", "GET", handle_plain_get<citizen_line, beid_read_citizen_certificate>},
        {"certificates/authentication", "GET",
         handle_plain_get<authentication_line, beid_read_authentication_certificate>},
        {"certificates/non-repudiation", "GET",
         handle_plain_get<non_repudiation_line, beid_read_non_repudiation_certificate>},
        {"sign", "GET", algorithms},
        {"authenticate", "GET", algorithms},
        {"sign", "POST", handle_sign_post},
        {"verify-pin", "POST", handle_verify_pin_post},
        {"authenticate", "POST", handle_authenticate_post},
    };
}

// The listener is a member initialiser and so is complete before the trust call in the body runs;
// an exception from either leaves no plug-in object.
BelgiumEidPlugin::BelgiumEidPlugin(const config::VekConfig& config) : listener_(config, create_routes())
{
    trust_service_certificate_for_dialogs(config);
}

HttpResponse BelgiumEidPlugin::handle_http_request(const HttpRequest& request) const
{
    return listener_(request);
}

}  // namespace orv::vek::plugin::beid
