/*
 * Maps the requests under a reader's address to the EMV card operations. create_routes pairs each
 * sub-path and method with a handler, and the plug-in object gives that table to its listener,
 * through which every request passes. A handler logs, parses the query or body, and only then
 * calls the operation that opens the card, so malformed input is refused before the reader is
 * used. The handlers are free functions that share no mutable state.
 */
#include "vek/plugin/emv/VekEmvPlugin.hpp"

#include "framework/logging/Log.hpp"
#include "vek/plugin/BoundCertificateTrust.hpp"
#include "vek/plugin/emv/VekEmvHandler.hpp"
#include "vek/plugin/emv/VekEmvUtils.hpp"
#include "vek/plugin/emv/data/VekEmvSerializer.hpp"

#include <algorithm>

namespace orv::vek::plugin::emv {
namespace {

namespace logging = framework::logging;
using config::VekConfig;
using rest::HttpRequest;
using rest::HttpResponse;

// The filter words are spelled like the routes, with a hyphen; the key in the answer is
// "application_data", with an underscore.
constexpr char applications_word[] = "applications";
constexpr char application_data_word[] = "application-data";

// Written when a handler starts, whatever comes of the request.
void log_handled(const char* method, const char* what)
{
    FRAMEWORK_LOG(logging::channel_core, logging::debug, "Handled " << method << " " << what);
}

// Compares whole words exactly, case included: "Applications" or " applications" does not match.
bool has_word(const std::vector<std::string>& words, const char* word)
{
    return std::find(words.begin(), words.end(), word) != words.end();
}

HttpResponse handle_emv_get(const VekConfig& config, const HttpRequest& request, const std::string& reader)
{
    log_handled("GET", "EMV data");
    const auto words = parse_query_parameters(request.requestUri());
    // No words means that no filter was given, and everything is read. A filter of "applications"
    // reads only that part. Unknown words are ignored, so a filter of "x" alone selects nothing:
    // the card is still opened, but the data is an empty object.
    if (words.empty()) {
        return emv_read(config, request.headers(), reader, true, true);
    }
    return emv_read(config, request.headers(), reader, has_word(words, applications_word),
                    has_word(words, application_data_word));
}

HttpResponse handle_emv_get_applications(const VekConfig& config, const HttpRequest& request,
                                         const std::string& reader)
{
    log_handled("GET", "Emv Card applications");
    return emv_read_applications(config, request.headers(), reader);
}

HttpResponse handle_emv_get_application_data(const VekConfig& config, const HttpRequest& request,
                                             const std::string& reader)
{
    log_handled("GET", "Emv Card application data");
    return emv_read_application_data(config, request.headers(), reader);
}

HttpResponse handle_emv_post_icc_public_key_certificate(const VekConfig& config, const HttpRequest& request,
                                                        const std::string& reader)
{
    log_handled("POST", "Emv Card ICC public key certificate");
    const auto input = Serializer::parsePublicKeyCertificateInput(request.jsonBody());
    return emv_read_icc_public_key_certificate(config, request.headers(), reader, input);
}

HttpResponse handle_emv_post_issuer_public_key_certificate(const VekConfig& config, const HttpRequest& request,
                                                           const std::string& reader)
{
    log_handled("POST", "Emv Card Issuer public key certificate");
    const auto input = Serializer::parsePublicKeyCertificateInput(request.jsonBody());
    return emv_read_issuer_public_key_certificate(config, request.headers(), reader, input);
}

HttpResponse handle_emv_post_verify_pin(const VekConfig& config, const HttpRequest& request,
                                        const std::string& reader)
{
    log_handled("POST", "Emv Verify PIN");
    // The input owns the PIN and lives until this function returns, so its destructor wipes the
    // PIN after the card has been released and the answer built.
    const auto input = Serializer::parseVerifyPinInput(config, request.jsonBody());
    return emv_verify_pin(config, request.headers(), reader, input);
}

}  // namespace

// The empty sub-path is the reader's own address. The certificate and PIN routes are POST because
// their handlers read a JSON body.
std::vector<reader::ReaderRoute> create_routes()
{
    return {
        {"", "GET", handle_emv_get},
        {"applications", "GET", handle_emv_get_applications},
        {"application-data", "GET", handle_emv_get_application_data},
        {"icc-public-key-certificate", "POST", handle_emv_post_icc_public_key_certificate},
        {"issuer-public-key-certificate", "POST", handle_emv_post_issuer_public_key_certificate},
        {"verify-pin", "POST", handle_emv_post_verify_pin},
    };
}

EmvPlugin::EmvPlugin(const config::VekConfig& config) : listener_(config, create_routes())
{
    // Runs once for each plug-in object, after the listener has been built with its routes; an
    // exception here means that no plug-in object comes to exist.
    trust_service_certificate_for_dialogs(config);
}

HttpResponse EmvPlugin::handle_http_request(const HttpRequest& request) const
{
    return listener_(request);
}

}  // namespace orv::vek::plugin::emv
