/*
 * Turns the JSON bodies of the consent requests into VekConsentData records, or into a plain
 * string for a grant. Required members are read one after another, so the first one missing or of
 * the wrong type ends the parse with an exception and no record is returned. Counts go through
 * to_count, and the two alert words have parsers of their own that log a bad word before they
 * throw.
 */
#include "vek/plugin/consent/data/Serializer.hpp"

#include "framework/BasicException.hpp"
#include "framework/logging/Log.hpp"
#include "vek/rest/JsonFields.hpp"

#include <cstdint>
#include <limits>
#include <string>

namespace orv::vek::consent {
namespace {

namespace gui = framework::gui;
namespace logging = framework::logging;
using web::json::value;

// Seconds the consent question stays open when the request names no time-out.
constexpr std::uint32_t default_consent_timeout = 10;

// The record holds signed counts: a larger number is refused rather than turned negative.
std::int32_t to_count(const value& number, const std::string& key)
{
    const std::uint32_t count = rest::to_uint32(number, key);
    // 2147483647 still passes; 2147483648 is refused, as the cast below would make it -2147483648.
    if (count > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
        FRAMEWORK_THROW(framework::InvalidArgumentException("Invalid number " + key));
    }
    return static_cast<std::int32_t>(count);
}

}  // namespace

VekConsentData Serializer::parseConsentData(const value& json)
{
    VekConsentData data;
    data.title = rest::required_field(json, "title").as_string();
    data.text = rest::required_field(json, "text").as_string();
    data.days = to_count(rest::required_field(json, "days"), "days");
    data.alert_level = gui::alert_level_t::warning;
    if (const value* level = rest::find_field(json, "alert_level")) {
        data.alert_level = parseAlertLevel(*level);
    }
    // No default is assigned here, unlike the level above: without the field the position stays as
    // the record's construction left it.
    if (const value* position = rest::find_field(json, "alert_position")) {
        data.alert_position = parseAlertPosition(*position);
    }
    data.type = rest::required_field(json, "type").as_string();
    const value* timeout = rest::find_field(json, "timeout");
    // The test is on the field's presence, not its value, so a time-out of 0 is kept and not
    // replaced by 10. The cast keeps both branches signed.
    data.timeout = timeout ? to_count(*timeout, "timeout") : static_cast<std::int32_t>(default_consent_timeout);
    return data;
}

VekConsentData Serializer::parseImplicitConsentData(const value& json)
{
    VekConsentData data;
    data.text = rest::required_field(json, "challenge").as_string();
    data.days = to_count(rest::required_field(json, "days"), "days");
    data.type = rest::required_field(json, "type").as_string();
    // Level, position and time-out are fixed here; members of those names in the body are not
    // looked at.
    data.alert_level = gui::alert_level_t::information;
    data.alert_position = gui::alert_position_t::standard;
    data.timeout = 0;
    return data;
}

std::string Serializer::parseGrantConsentUsername(const value& json)
{
    return rest::required_field(json, "username").as_string();
}

gui::alert_level_t Serializer::parseAlertLevel(const value& json)
{
    const std::string word = json.as_string();
    if (const auto level = gui::alert_level_from_word(word)) {
        return *level;
    }
    // The word goes to the log only; the exception's text does not repeat it.
    FRAMEWORK_LOG(logging::channel_core, logging::error, "Invalid alert level: " << word);
    FRAMEWORK_THROW(framework::InvalidArgumentException("The alert level is invalid."));
}

gui::alert_position_t Serializer::parseAlertPosition(const value& json)
{
    const std::string word = json.as_string();
    if (const auto position = gui::alert_position_from_word(word)) {
        return *position;
    }
    FRAMEWORK_LOG(logging::channel_core, logging::error, "Invalid alert position: " << word);
    FRAMEWORK_THROW(framework::InvalidArgumentException("The alert position is invalid."));
}

}  // namespace orv::vek::consent
