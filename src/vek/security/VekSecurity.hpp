#pragma once

#include "framework/memory/ByteBuffer.hpp"
#include "vek/config/VekConfig.hpp"

#include <cpprest/json.h>

#include <string>

namespace orv::vek::security {

class VekSecurity {
public:
    // Decrypts a value encrypted for the service certificate (`cert_subject`, `cert_name`) of
    // the "Root" store. No such certificate raises VekSecurityNoPrivateKeyException; every
    // other failure the one VekSecurityException "Failed to decrypt the message". The caller
    // wipes the result (OPENSSL_cleanse) when it holds a secret.
    static std::string decrypt(const config::VekConfig& config, const framework::memory::ByteBuffer& ciphertext);
};

// The PIN of a request body: in the service the JSON string is Base64 of the PIN encrypted
// for the service certificate; the agents receive it decrypted already and return it as it is.
std::string decrypt_pin(const config::VekConfig& config, const web::json::value& pin);

}  // namespace orv::vek::security
