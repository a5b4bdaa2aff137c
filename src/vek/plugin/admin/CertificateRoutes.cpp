/*
 * Answers the routes that read, store and remove public keys. Reads return the DS keys held by the
 * registry and the key of the service's TLS certificate; PUT and DELETE change DS keys and must
 * first get past key_gate. The two handle functions choose by method: the newer one works with
 * named keys, the v1 one with a single default key. The registry holds the DS keys, while the TLS
 * key is looked up in the certificate store anew for each request.
 */
#include "framework/BasicException.hpp"
#include "framework/filesystem/ConfinedPath.hpp"
#include "framework/logging/Log.hpp"
#include "framework/memory/ByteBuffer.hpp"
#include "openssl-wrapper/certificate/SslCertificate.hpp"
#include "vek/plugin/admin/AdminRoutes.hpp"
#include "vek/plugin/admin/TokenGate.hpp"
#include "vek/plugin/admin/data/Serializer.hpp"
#include "vek/rest/VekRestUtils.hpp"
#include "windows/crypto/CertificateStore.hpp"
#include "windows/crypto/CertificateUtils.hpp"
#include "windows/crypto/CryptoStorageProvider.hpp"

#include <cpprest/http_msg.h>

#include <optional>

namespace orv::vek::admin {
namespace {

using framework::logging::channel_core;
using framework::logging::warning;
using framework::memory::ByteBuffer;

constexpr rest::status_code_t precondition_failed = 412;

// The DER public key of the service's TLS certificate in the "Root" store.
std::optional<ByteBuffer> get_ssl_certificate_data(const VekRegistry& registry)
{
    const auto& configuration = registry.getConfig();
    const windows::crypto::CryptoStorageProvider provider;
    const windows::crypto::CertificateStore store(L"Root");
    // The configured subject and name select the certificate. Finding none is no exception but an
    // empty result, and each caller decides what that means for its answer.
    const auto certificate = windows::crypto::CertificateUtils::findCertificate(
        provider, store, configuration.getCertSubject(), configuration.getCertName());
    if (!certificate) {
        FRAMEWORK_LOG(channel_core, warning, "No SSL certificate file found");
        return std::nullopt;
    }
    // Only the public key leaves this function, not the certificate: it is parsed from the encoded
    // form and written out again as an RSA key in DER.
    openssl::Certificate parsed(certificate->getEncoded());
    return openssl::RsaPublicKey::serialize(openssl::RsaPublicKey(parsed.publicKey()), openssl::Der());
}

// The device key is the TLS key, so get_certificates passes the same value twice.
std::optional<ByteBuffer> get_device_certificate_data(const VekRegistry& registry)
{
    return get_ssl_certificate_data(registry);
}

std::optional<ByteBuffer> get_ds_public_key_data(const VekRegistry& registry)
{
    if (const auto key = registry.getDsPublicKey()) {
        return openssl::RsaPublicKey::serialize(*key, openssl::Der());
    }
    return std::nullopt;
}

// A key from either look-up is enough: with no single key but one entry in getDsPublicKeys this is
// true, and the next PUT needs a token.
bool holds_any_key(const VekRegistry& registry)
{
    return registry.getDsPublicKey().has_value() || !registry.getDsPublicKeys().empty();
}

// The gate of the changing operations: a token once any key is stored. The first key of an
// installation is taken without one (trust on first use); a removal always needs a token.
std::optional<rest::HttpResponse> key_gate(const AdminContext& context, const rest::HttpRequest& request)
{
    if (request.method() == web::http::methods::PUT && !holds_any_key(context.registry)) {
        return std::nullopt;
    }
    GateResult gate = validateJWT(request, context.registry);
    if (!gate.passed()) {
        return std::move(gate.response);
    }
    // Empty means go on. A response is the refusal, which the caller must return before it touches
    // the registry.
    return std::nullopt;
}

// A namespace names a key file, and the settings store ignores one that is no plain name: refused
// here, before anything is decrypted, instead of reporting a success that stored nothing.
void require_key_name(const web::json::value& body)
{
    // Only a non-empty string is checked here; a body whose "ns" is absent, empty or of another
    // type passes on to the Serializer.
    if (body.is_object() && body.has_string_field("ns")) {
        const std::string name = body.at("ns").as_string();
        if (!name.empty() && !framework::filesystem::is_plain_name(name)) {
            FRAMEWORK_THROW(framework::InvalidArgumentException("The namespace is not a plain name."));
        }
    }
}

rest::HttpResponse no_certificate(const AdminContext& context, const rest::HttpRequest& request)
{
    return rest::make_failure_response(error_code_t::no_valid_certificate, precondition_failed,
                                       context.registry.getConfig(), request.headers());
}

// A missing TLS certificate does not fail this request: its two values are passed on empty and the
// answer is still a success, whereas get_ssl_certificate answers 412 in that case.
rest::HttpResponse get_certificates(const AdminContext& context, const rest::HttpRequest& request)
{
    return rest::make_success_response(
        certificates_to_json(context.registry.getDsPublicKeys(), get_ssl_certificate_data(context.registry),
                             get_device_certificate_data(context.registry)),
        context.registry.getConfig(), request.headers());
}

rest::HttpResponse put_ds_public_key(const AdminContext& context, const rest::HttpRequest& request)
{
    require_key_name(request.jsonBody());
    // Parsing is finished before the registry is touched, so an exception from it leaves the
    // stored keys as they were. The pair holds the name first, then the key.
    const Serializer::named_key_t key = Serializer::parseDsPublicKey(context.registry.getConfig(), request.jsonBody());
    context.registry.storeDsPublicKey(key.first, key.second);
    return rest::make_success_response_no_data(context.registry.getConfig(), request.headers());
}

rest::HttpResponse delete_ds_public_key(const AdminContext& context, const rest::HttpRequest& request)
{
    // The same name rule as for storing, so a removal with an unusable name is refused instead of
    // being reported as done.
    require_key_name(request.jsonBody());
    context.registry.removeDsPublicKey(Serializer::parseDsName(request.jsonBody()));
    return rest::make_success_response_no_data(context.registry.getConfig(), request.headers());
}

}  // namespace

rest::HttpResponse handle_certificate_request(const AdminContext& context, const rest::HttpRequest& request)
{
    if (request.method() == web::http::methods::GET) {
        return get_certificates(context, request);
    }
    // Other methods are turned away before the gate, so they get 405 and not a token refusal. Past
    // this point a request that is not PUT must be DELETE, which the choice at the end relies on.
    if (request.method() != web::http::methods::PUT && request.method() != web::http::methods::DEL) {
        return invalid_method(context, request);
    }
    if (auto refused = key_gate(context, request)) {
        return std::move(*refused);
    }
    return request.method() == web::http::methods::PUT ? put_ds_public_key(context, request)
                                                       : delete_ds_public_key(context, request);
}

rest::HttpResponse get_ds_public_keys(const AdminContext& context, const rest::HttpRequest& request)
{
    return rest::make_success_response(ds_public_keys_to_json(context.registry.getDsPublicKeys()),
                                       context.registry.getConfig(), request.headers());
}

// Serves both the ssl and the device route; without a certificate the answer is 412.
rest::HttpResponse get_ssl_certificate(const AdminContext& context, const rest::HttpRequest& request)
{
    if (const auto key = get_ssl_certificate_data(context.registry)) {
        return rest::make_success_response(to_base64_json(*key), context.registry.getConfig(), request.headers());
    }
    return no_certificate(context, request);
}

rest::HttpResponse handle_certificate_request_v1(const AdminContext& context, const rest::HttpRequest& request)
{
    const auto& configuration = context.registry.getConfig();
    if (request.method() == web::http::methods::GET) {
        // Only the single key counts here: if getDsPublicKey has none, the answer is 412 even when
        // getDsPublicKeys has entries.
        if (const auto key = get_ds_public_key_data(context.registry)) {
            return rest::make_success_response(to_base64_json(*key), configuration, request.headers());
        }
        return no_certificate(context, request);
    }
    if (request.method() != web::http::methods::PUT && request.method() != web::http::methods::DEL) {
        return invalid_method(context, request);
    }
    if (auto refused = key_gate(context, request)) {
        return std::move(*refused);
    }
    // No name check is needed in this form, as neither call takes a name from the body. DELETE
    // does not read the body at all.
    if (request.method() == web::http::methods::PUT) {
        context.registry.setDefaultDsPublicKey(Serializer::parseDsPublicKeyV1(request.jsonBody()));
    } else {
        context.registry.removeDsPublicKey();
    }
    return rest::make_success_response_no_data(configuration, request.headers());
}

}  // namespace orv::vek::admin
