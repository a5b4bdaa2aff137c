#include "openssl-wrapper/hmac/SslHmac.hpp"

#include "openssl-wrapper/SslError.hpp"
#include "openssl-wrapper/SslHandles.hpp"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

namespace openssl {
namespace {

const char* digest_name(hmac_mode_t mode)
{
    switch (mode) {
    case hmac_mode_t::sha256:
        return "SHA256";
    }
    FRAMEWORK_THROW(SecurityException("Unknown hmac mode."));
}

}  // namespace

template <hmac_mode_t M>
hmac_bytes_t<M> hmac(const framework::memory::ByteBuffer& key, const std::string& data)
{
    // Fetched once: a fetch takes the library's global lock, and every checksummed file check
    // of every request computes an HMAC.
    static const SslPtr<EVP_MAC> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
    const SslPtr<EVP_MAC_CTX> context(mac ? EVP_MAC_CTX_new(mac.get()) : nullptr);
    char* digest = const_cast<char*>(digest_name(M));
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_construct_end()};
    // A null key pointer would mean "keep the previous key", so the empty key points somewhere.
    static const std::uint8_t no_key = 0;
    const std::uint8_t* keyBytes = key.empty() ? &no_key : key.data();
    if (!context || EVP_MAC_init(context.get(), keyBytes, key.size(), params) != 1) {
        FRAMEWORK_THROW(openssl_failure("Failed to initialize the hmac context."));
    }
    if (EVP_MAC_update(context.get(), reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1) {
        FRAMEWORK_THROW(openssl_failure("Failed to update the hmac context."));
    }
    hmac_bytes_t<M> result{};
    std::size_t length = 0;
    if (EVP_MAC_final(context.get(), result.data(), &length, result.size()) != 1 || length != result.size()) {
        FRAMEWORK_THROW(openssl_failure("Failed to finalize the hmac context."));
    }
    return result;
}

template hmac_bytes_t<hmac_mode_t::sha256> hmac<hmac_mode_t::sha256>(const framework::memory::ByteBuffer&,
                                                                     const std::string&);

}  // namespace openssl
