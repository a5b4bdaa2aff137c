/*
 * Turns an address and port into the certificate and key texts of a TLS listener. The lookup goes
 * from the binding table to the store the binding names, then to the key storage, and ends at the
 * first step that fails. The failures handled here leave through lookup_failed as an HttpException
 * tagged with an "ip:port" key: ENOENT for something absent, EIO for something that could not be
 * read or loaded.
 */
#include "windows/http/SslCredentials.hpp"

#include "framework/logging/Log.hpp"
#include "framework/memory/SecureWipe.hpp"
#include "windows/crypto/CertificateStore.hpp"
#include "windows/crypto/CryptoException.hpp"
#include "windows/crypto/CryptoStorageProvider.hpp"
#include "windows/http/HttpException.hpp"
#include "windows/http/SslBindingTable.hpp"

#include <algorithm>
#include <cerrno>
#include <optional>

namespace windows::http {
namespace {

using framework::memory::secure_wipe;

[[noreturn]] void lookup_failed(const char* message, int code, const std::string& key)
{
    FRAMEWORK_THROW(HttpException(message, code) << framework::tag<binding_tag>(key));
}

}  // namespace

SslCredentials::~SslCredentials()
{
    secure_wipe(privateKeyPem);
}

SslCredentials::SslCredentials(SslCredentials&& other) noexcept
    : certificatePem(std::move(other.certificatePem)), privateKeyPem(std::move(other.privateKeyPem))
{
    // A moved-from string may still hold its characters, as a short text is copied out of the
    // object itself, so the source is wiped too.
    secure_wipe(other.privateKeyPem);
}

SslCredentials& SslCredentials::operator=(SslCredentials&& other) noexcept
{
    // Without this check a move onto itself would wipe the only copy of the key.
    if (this != &other) {
        // The old key has to be wiped before the assignment, which may release its buffer without
        // clearing it.
        secure_wipe(privateKeyPem);
        certificatePem = std::move(other.certificatePem);
        privateKeyPem = std::move(other.privateKeyPem);
        secure_wipe(other.privateKeyPem);
    }
    return *this;
}

SslCredentials findSslCredentials(const char* address, std::uint16_t port)
{
    const std::string exact = ip_port_key(address, port);
    const std::string any = ip_port_key(nullptr, port);
    std::vector<SslBinding> bindings;
    try {
        bindings = SslBindingTable::read();
    } catch (const std::exception&) {
        // Called inside the handler, so the HttpException nests the read error as its cause.
        lookup_failed("Failed to read the http server config", EIO, exact);
    }
    auto binding = std::find_if(bindings.begin(), bindings.end(),
                                [&exact](const SslBinding& entry) { return entry.ipPort == exact; });
    if (binding == bindings.end()) {
        binding = std::find_if(bindings.begin(), bindings.end(),
                               [&any](const SslBinding& entry) { return entry.ipPort == any; });
    }
    if (binding == bindings.end()) {
        lookup_failed("No TLS certificate is bound to the address and port.", ENOENT, exact);
    }

    SslCredentials credentials;
    try {
        const crypto::CertificateStore store(framework::logging::from_utf8(binding->storeName).c_str());
        const std::optional<crypto::Certificate> certificate = store.findCertificateByHash(binding->hash);
        if (!certificate) {
            lookup_failed("The bound TLS certificate is not in its store.", ENOENT, binding->ipPort);
        }
        const std::optional<crypto::CryptoKey> key = crypto::CryptoStorageProvider().findKey(*certificate);
        if (!key) {
            lookup_failed("The bound TLS certificate has no private key.", ENOENT, binding->ipPort);
        }
        credentials.certificatePem = certificate->toPem();
        credentials.privateKeyPem = key->privateKeyPem();
    } catch (const crypto::CryptoException&) {
        lookup_failed("Failed to load the bound TLS certificate.", EIO, binding->ipPort);
    }
    return credentials;
}

}  // namespace windows::http
