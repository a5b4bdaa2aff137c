#pragma once

#include "framework/gui/GuiTypes.hpp"
#include "vek/consent/VekConsentData.hpp"

#include <cpprest/json.h>

#include <string>

namespace orv::vek::consent {

// The consent requests' bodies as records.
class Serializer {
public:
    // "title", "text", "days" and "type" required (logged and refused as every required member),
    // "alert_level" (default warning), "alert_position" (default standard) and "timeout"
    // (seconds, default 10) optional.
    static VekConsentData parseConsentData(const web::json::value& json);

    // "challenge" (as the text), "days" and "type" required; no title, information level,
    // standard position, no time-out.
    static VekConsentData parseImplicitConsentData(const web::json::value& json);

    // The required "username": the hashed user name a grant presents.
    static std::string parseGrantConsentUsername(const web::json::value& json);

    // A word of the message box's icons or positions, in any case; another word is logged
    // ("Invalid alert level: " or "Invalid alert position: " and the word) and raises
    // framework::InvalidArgumentException "The alert level is invalid." or "The alert position
    // is invalid.".
    static framework::gui::alert_level_t parseAlertLevel(const web::json::value& json);
    static framework::gui::alert_position_t parseAlertPosition(const web::json::value& json);
};

}  // namespace orv::vek::consent
