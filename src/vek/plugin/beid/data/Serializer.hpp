#pragma once

#include "beid/datamodel/TokenInfo.hpp"
#include "vek/config/VekConfig.hpp"
#include "vek/plugin/beid/data/BeidInputs.hpp"
#include "vek/plugin/card/beid/data/Serializer.hpp"

#include <cpprest/json.h>

#include <vector>

namespace orv::vek::plugin::beid {

// The JSON of the eID container: its request bodies (each with "pinpad" and "os_dialog"
// required, "pin" optional and decrypted with the service certificate in the service's run
// mode), algorithm words in any letter case, and the card's documents, whose identity,
// address, photo and certificate forms are the service's own.
class Serializer : public vek::card::beid::Serializer {
public:
    // "pinpad", "os_dialog", "algorithm_reference" and "data" (Base64) required, in this order.
    static SignInput parseSignInput(const config::VekConfig& config, const web::json::value& body);
    static VerifyPinInput parseVerifyPinInput(const config::VekConfig& config, const web::json::value& body);
    // "md5", "sha1", "sha256" or "sha512", ASCII letters in any case.
    static ::beid::mapping::algorithm_reference_t parseAlgorithmReference(const web::json::value& value);

    using vek::card::beid::Serializer::serialize;
    static web::json::value serialize(::beid::mapping::algorithm_reference_t algorithm);
    static web::json::value serialize(const std::vector<::beid::mapping::algorithm_reference_t>& algorithms);
    static web::json::value serialize(const ::beid::datamodel::TokenInfo& tokenInfo);
    static web::json::value serialize(const std::string& text);
};

}  // namespace orv::vek::plugin::beid
