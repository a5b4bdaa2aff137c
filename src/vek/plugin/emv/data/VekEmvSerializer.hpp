#pragma once

#include "emv/datamodel/ApplicationData.hpp"
#include "emv/datamodel/ApplicationInfo.hpp"
#include "emv/datamodel/PublicKeyCertificate.hpp"
#include "vek/config/VekConfig.hpp"
#include "vek/plugin/emv/data/VekEmvInputs.hpp"

#include <cpprest/json.h>

#include <cstddef>
#include <vector>

namespace orv::vek::plugin::emv {

// An AID is 5 to 16 bytes (a registered provider's five and up to eleven more); a page asking for
// another length asks nothing of a card.
constexpr std::size_t min_aid_bytes = 5;
constexpr std::size_t max_aid_bytes = 16;

// The JSON bodies of the EMV routes and the JSON forms of the card's records. A missing member
// logs "JSON field "<key>" not found in input data" and raises InvalidArgumentException "A
// required parameter is missing."; a member of the wrong JSON type raises the JSON library's
// exception.
class Serializer {
public:
    Serializer() = delete;

    // "aid": hex of either case; not 5 to 16 bytes raises InvalidArgumentException "The AID must
    // be 5 to 16 bytes long.".
    static PublicKeyCertificateInput parsePublicKeyCertificateInput(const web::json::value& body);
    // "pinpad" and "os_dialog" required; "pin" optional, decrypted with the service certificate in
    // the service, taken as sent in the agents.
    static VerifyPinInput parseVerifyPinInput(const config::VekConfig& config, const web::json::value& body);

    // {"aid": upper-case hex, "label", "priority": 0 to 255}.
    static web::json::value serialize(const ::emv::datamodel::ApplicationInfo& application);
    static web::json::value serialize(const std::vector<::emv::datamodel::ApplicationInfo>& applications);
    // The seven texts as they are.
    static web::json::value serialize(const ::emv::datamodel::ApplicationData& data);
    // "data", "exponent", "remainder" in Base64; an absent part is "".
    static web::json::value serialize(const ::emv::datamodel::PublicKeyCertificate& certificate);
};

}  // namespace orv::vek::plugin::emv
