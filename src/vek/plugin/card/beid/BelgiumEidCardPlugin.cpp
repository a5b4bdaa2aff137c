/*
 * Answers the eID requests below a reader's id by mapping path and method to calls of
 * BelgiumEidCardHandler. A request reaches the listener of make_listener, which hands it to the
 * plug-in's operator(); from there the dispatcher, built over the table of create_routes, calls
 * one of the functions below with the configuration, the request and the reader. The read
 * functions take the wanted items from the path or from a filter in the query, the POST functions
 * from the JSON body. Filter and body are parsed before the card handler is called, so bad input
 * raises without a card operation. The route functions share no state.
 */
#include "vek/plugin/card/beid/BelgiumEidCardPlugin.hpp"

#include "framework/logging/Log.hpp"
#include "vek/plugin/AnswerRequest.hpp"
#include "vek/plugin/PluginIdentity.hpp"
#include "vek/plugin/PluginUri.hpp"
#include "vek/plugin/card/beid/BelgiumEidCardHandler.hpp"
#include "vek/plugin/card/beid/BelgiumEidCardUtils.hpp"
#include "vek/plugin/card/beid/data/Serializer.hpp"

#include <cpprest/http_msg.h>

#include <algorithm>
#include <string>
#include <utility>

namespace orv::vek::card::beid {
namespace {

using config::VekConfig;
using framework::logging::channel_core;
using framework::logging::debug;
using rest::HttpRequest;
using rest::HttpResponse;

// An item a filter word selects.
struct FilterWord {
    const char* word;
    // A member pointer lets one loop set every selectable item of EidItems, so a new word needs a
    // row here and no new branch.
    bool EidItems::*item;
    // False keeps the word out of the certificates route, where selected_items skips the row.
    bool certificate;
};
// The text must equal the query's word exactly, case included. A word without a row here is
// dropped silently: the words "rn" and "foo" select rn alone.
const FilterWord filter_words[] = {
    {"rn", &EidItems::rn, false},
    {"address", &EidItems::address, false},
    {"picture", &EidItems::picture, false},
    {"root-certificate", &EidItems::rootCertificate, true},
    {"citizen-certificate", &EidItems::citizenCertificate, true},
    {"authentication-certificate", &EidItems::authenticationCertificate, true},
    {"non-repudiation-certificate", &EidItems::nonRepudiationCertificate, true},
    {"rrn-certificate", &EidItems::rrnCertificate, true},
};

// The items of a read route's filter: all of the route's without one, else those named
// (exact words) among the route's own.
EidItems selected_items(const HttpRequest& request, bool certificatesOnly)
{
    // Raises on a query with a parameter other than the filter. As the callers evaluate this as an
    // argument, that happens before the card handler is entered.
    const auto words = BelgiumEidCardUtils::extractFilterFromQueryParameters(request.requestUri());
    EidItems items;
    for (const FilterWord& entry : filter_words) {
        // The skipped item keeps its default from EidItems even when the filter names it. The word
        // still counts as a filter: "rn" alone on the certificates route leaves the list non-empty
        // and matches no certificate row, so all five certificates are set to false.
        if (certificatesOnly && !entry.certificate) {
            continue;
        }
        // An empty list means that no filter was given and selects the item. A list holding just
        // one empty word is not empty, matches no row and so selects nothing.
        items.*entry.item = words.empty() || std::find(words.begin(), words.end(), entry.word) != words.end();
    }
    return items;
}

// Written as the handler starts, before the request or the card is looked at.
#define ORV_BEID_HANDLED(text) FRAMEWORK_LOG(channel_core, debug, text)

// Passing false offers all seven items to the filter; without a filter the whole card is asked for
// in one read.
HttpResponse handleBeIDGet(const VekConfig& config, const HttpRequest& request, const std::string& reader)
{
    ORV_BEID_HANDLED("Handled GET BeID data");
    return BelgiumEidCardHandler::read(config, request.headers(), reader, selected_items(request, false));
}

// The path already names the item, so this function does not look at the query, and a filter has
// no effect here.
HttpResponse handleBeIDRnDataGet(const VekConfig& config, const HttpRequest& request, const std::string& reader)
{
    ORV_BEID_HANDLED("Handled GET BeID Rn#Data");
    return BelgiumEidCardHandler::readRn(config, request.headers(), reader);
}

HttpResponse handleBeIDAddressGet(const VekConfig& config, const HttpRequest& request, const std::string& reader)
{
    ORV_BEID_HANDLED("Handled GET BeID RN#Address");
    return BelgiumEidCardHandler::readAddress(config, request.headers(), reader);
}

HttpResponse handleBeIDPictureGet(const VekConfig& config, const HttpRequest& request, const std::string& reader)
{
    ORV_BEID_HANDLED("Handled GET BeID RN#Photo");
    return BelgiumEidCardHandler::readPicture(config, request.headers(), reader);
}

// Uses the same read as the route for the whole card, but passes true so that the filter can
// choose among certificates only.
HttpResponse handleBeIDCertificatesGet(const VekConfig& config, const HttpRequest& request,
                                       const std::string& reader)
{
    ORV_BEID_HANDLED("Handled GET BeID Certificates");
    return BelgiumEidCardHandler::read(config, request.headers(), reader, selected_items(request, true));
}

HttpResponse handleBeIDRrnCertificateGet(const VekConfig& config, const HttpRequest& request,
                                         const std::string& reader)
{
    ORV_BEID_HANDLED("Handled GET BeID RRN Certificate");
    return BelgiumEidCardHandler::readRrnCertificate(config, request.headers(), reader);
}

HttpResponse handleBeIDRootCertificateGet(const VekConfig& config, const HttpRequest& request,
                                          const std::string& reader)
{
    ORV_BEID_HANDLED("Handled GET BeID Root Certificate");
    return BelgiumEidCardHandler::readRootCertificate(config, request.headers(), reader);
}

HttpResponse handleBeIDCitizenCertificateGet(const VekConfig& config, const HttpRequest& request,
                                             const std::string& reader)
{
    ORV_BEID_HANDLED("Handled GET BeID Citizen Certificate");
    return BelgiumEidCardHandler::readCitizenCertificate(config, request.headers(), reader);
}

HttpResponse handleBeIDAuthenticationCertificateGet(const VekConfig& config, const HttpRequest& request,
                                                    const std::string& reader)
{
    ORV_BEID_HANDLED("Handled GET BeID Authentication Certificate");
    return BelgiumEidCardHandler::readAuthenticationCertificate(config, request.headers(), reader);
}

HttpResponse handleBeIDNonRepudiationCertificateGet(const VekConfig& config, const HttpRequest& request,
                                                    const std::string& reader)
{
    ORV_BEID_HANDLED("Handled GET BeID Non Repudiation Certificate");
    return BelgiumEidCardHandler::readNonRepudiationCertificate(config, request.headers(), reader);
}

HttpResponse handleBeIDSignPost(const VekConfig& config, const HttpRequest& request, const std::string& reader)
{
    ORV_BEID_HANDLED("Handled POST BeID handle Sign");
    // A missing key or an unknown algorithm raises here, so the card is not asked for a signature
    // on such a body. The input lives until the answer has been made, and its PIN is wiped with
    // it.
    const SignInput input = Serializer::parseSignInput(request.jsonBody());
    return BelgiumEidCardHandler::sign(config, request.headers(), reader, input);
}

HttpResponse handleBeIDVerifyPINPost(const VekConfig& config, const HttpRequest& request, const std::string& reader)
{
    ORV_BEID_HANDLED("Handled POST BeID handle Verify PIN");
    // The key reference is required and the PIN optional; without one the input leaves the entry
    // to the reader's PIN pad.
    const VerifyPinInput input = Serializer::parseVerifyPinInput(request.jsonBody());
    return BelgiumEidCardHandler::verifyPin(config, request.headers(), reader, input);
}

HttpResponse handleBeIDAuthenticatePost(const VekConfig& config, const HttpRequest& request,
                                        const std::string& reader)
{
    ORV_BEID_HANDLED("Handled POST BeID handle Authenticate");
    // The body follows the same rules as that of sign, but the separate type keeps the two
    // requests from being mixed up at the call.
    const AuthenticateInput input = Serializer::parseAuthenticateInput(request.jsonBody());
    return BelgiumEidCardHandler::authenticate(config, request.headers(), reader, input);
}

#undef ORV_BEID_HANDLED

}  // namespace

// Takes the routes by value and moves them on, so a caller that passes a temporary table pays for
// no copy of the vector.
BelgiumEidCardPlugin::BelgiumEidCardPlugin(const VekConfig& config, std::vector<reader::ReaderRoute> routes)
    : listener_(config, std::move(routes))
{
}

HttpResponse BelgiumEidCardPlugin::operator()(const HttpRequest& request) const
{
    // Catches nothing: an exception of a route function leaves through here to the caller in
    // make_listener.
    return listener_(request);
}

std::vector<reader::ReaderRoute> create_routes()
{
    const utility::string_t get = web::http::methods::GET;
    const utility::string_t post = web::http::methods::POST;
    // Each row is the path after the reader's id, the method and the function to call. The empty
    // path stands for the reader's own address. The functions share one signature, which a new one
    // must keep to fit the table.
    return {
        {"", get, handleBeIDGet},
        {"rn", get, handleBeIDRnDataGet},
        {"address", get, handleBeIDAddressGet},
        {"picture", get, handleBeIDPictureGet},
        {"certificates", get, handleBeIDCertificatesGet},
        {"certificates/rrn", get, handleBeIDRrnCertificateGet},
        {"certificates/root", get, handleBeIDRootCertificateGet},
        {"certificates/citizen", get, handleBeIDCitizenCertificateGet},
        {"certificates/authentication", get, handleBeIDAuthenticationCertificateGet},
        {"certificates/non-repudiation", get, handleBeIDNonRepudiationCertificateGet},
        {"sign", post, handleBeIDSignPost},
        {"verify-pin", post, handleBeIDVerifyPINPost},
        {"authenticate", post, handleBeIDAuthenticatePost},
    };
}

// Shared ownership is needed because both the plug-in object that calls this and the listener's
// closure hold the result.
std::shared_ptr<BelgiumEidCardPlugin> make_card_plugin(const VekConfig& config)
{
    return std::make_shared<BelgiumEidCardPlugin>(config, create_routes());
}

rest::RestListener make_listener(const VekConfig& config, std::shared_ptr<BelgiumEidCardPlugin> plugin)
{
    const std::string path = std::string("plugins/") + plugin::identity::beid.id;
    const web::uri uri(plugin::make_v1_uri(config, path));
    // The closure keeps its own copy of the configuration and a share of the plug-in, so it does
    // not depend on the arguments of this call staying alive.
    return rest::make_passthrough_listener(
        config, uri, [config, plugin = std::move(plugin)](web::http::http_request request) {
            // Wrapping the request and dispatching it both happen inside the callable, that is,
            // where answer_request invokes it. The captured variable named plugin does not hide
            // the namespace, since a name before :: is looked up among namespaces and types only.
            plugin::answer_request(config, request, [&] { return (*plugin)(HttpRequest(request)); });
        });
}

}  // namespace orv::vek::card::beid
