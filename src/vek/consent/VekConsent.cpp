/*
 * Decides whether a request may use a container and records the consents that allow it. A consent
 * is a stored record matched by the request's origin, its authentication token and the container
 * type, and it holds through its expiry day. hasConsent first asks consent_required and loads the
 * records only when the settings demand a consent. grantConsent repeats that check under the file
 * mutex and then has store_consent load, change and store the whole list; grantAllConsent is a
 * grant of type "all" without an end.
 */
#include "vek/consent/VekConsent.hpp"

#include "framework/logging/Log.hpp"
#include "vek/config/VekConfig.hpp"
#include "vek/consent/VekConsentUtils.hpp"
#include "vek/consent/data/VekConsentInfo.hpp"
#include "vek/rest/VekRestUtils.hpp"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/date_time/gregorian/gregorian.hpp>

#include <algorithm>
#include <cstdio>

namespace orv::vek::consent {
namespace {

namespace logging = framework::logging;
using boost::algorithm::iequals;
using config::VekConfig;

// Used both as an entry in the settings and as a record type; comparisons ignore letter case.
constexpr char all_containers[] = "all";

// Granting and checking both use the UTC day, so the local time zone does not shift an expiry.
boost::gregorian::date today()
{
    return boost::gregorian::day_clock::universal_day();
}

// YYYY-Mon-DD with the English month, as the log lines show dates (without a locale, which
// costs more than the rest of a consent check).
std::string log_date(const boost::gregorian::date& date)
{
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The longest text, such as 9999-Dec-31, takes 11 characters and the terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%s-%02d", static_cast<int>(date.year()), months[date.month() - 1],
                  static_cast<int>(date.day()));
    return text;
}

// The first record of the page whose type is `type` or "all".
std::vector<VekConsentInfo>::iterator find_record(std::vector<VekConsentInfo>& records, const std::string& origin,
                                                  const std::string& token, const std::string& type)
{
    return std::find_if(records.begin(), records.end(), [&](const VekConsentInfo& record) {
        return iequals(record.origin, origin) && iequals(record.token, token) &&
               (iequals(record.type, type) || iequals(record.type, all_containers));
    });
}

// The caller must hold VekConsentInfo::fileMutex(), because the list is loaded, changed and stored
// as a whole; a grant running in between would be lost.
void store_consent(const VekConfig& config, const web::http::http_headers& headers, const VekConsentData& data)
{
    std::vector<VekConsentInfo> records = VekConsentInfo::load(config);
    const std::string origin = rest::get_origin(headers);
    const std::string token = get_authentication_token(headers);
    // Zero days means without end, stored as the last date the library can represent. Otherwise
    // the days are added to today: one day granted on the 10th expires on the 11th and is refused
    // from the 12th.
    const boost::gregorian::date expiry = data.days == 0 ? boost::gregorian::date(9999, 12, 31)
                                                         : today() + boost::gregorian::days(data.days);
    FRAMEWORK_LOG(logging::channel_core, logging::debug,
                  "Granting consent, valid until the end of " << log_date(expiry));
    const auto found = find_record(records, origin, token, data.type);
    if (found == records.end()) {
        records.push_back({rest::get_host_origin(headers, config), origin, expiry, token, data.type});
    } else {
        // The record is renewed in place because hasConsent looks only at the first match: a new
        // record appended behind an expired one would never be reached. The type is replaced too,
        // so that renewing an expired "all" record for a single container does not extend it to
        // every container.
        found->expiration_date = expiry;
        found->type = data.type;
    }
    VekConsentInfo::store(config, records);
    FRAMEWORK_LOG(logging::channel_core, logging::debug,
                  "Consent granted, valid until the end of " << log_date(expiry));
}

}  // namespace

// An empty container name never needs a consent, not even when the settings list "all".
bool consent_required(const config::VekConsentConfig& settings, const std::string& container)
{
    if (!settings.enabled || container.empty()) {
        return false;
    }
    return std::any_of(settings.containers.begin(), settings.containers.end(), [&](const std::string& entry) {
        return iequals(entry, container) || iequals(entry, all_containers);
    });
}

bool VekConsent::hasConsent(const VekConfig& config, const web::http::http_headers& headers,
                            const std::string& container)
{
    if (!consent_required(config.getConsentConfig(), container)) {
        return true;
    }
    std::vector<VekConsentInfo> records = VekConsentInfo::load(config);
    const std::string origin = rest::get_origin(headers);
    const std::string token = get_authentication_token(headers);
    // A record of type "all" also matches here, so one such consent covers every container for
    // this origin and token.
    const auto found = find_record(records, origin, token, container);
    // Only the first match counts, even when it has expired and a later one has not.
    if (found == records.end() || found->expiration_date < today()) {
        return false;
    }
    FRAMEWORK_LOG(logging::channel_core, logging::debug,
                  "Previous consent granted, valid until the end of "
                      << log_date(found->expiration_date));
    return true;
}

void VekConsent::grantConsent(const VekConfig& config, const web::http::http_headers& headers,
                              const VekConsentData& data)
{
    // A negative length would store a consent that ended before it was given, and report the
    // grant as a success.
    if (data.days < 0) {
        FRAMEWORK_THROW(framework::InvalidArgumentException("The number of days of a consent must not be negative")
                        << framework::tag<VekConsentData::days_tag>(data.days));
    }
    // Held across the check and the store, so that two simultaneous grants cannot both find no
    // record and add one each. The mutex is not recursive; hasConsent can be called here because
    // it does not lock it itself.
    std::lock_guard<std::mutex> lock(VekConsentInfo::fileMutex());
    // Also true when the settings require no consent for this type, in which case nothing is
    // stored. A consent that is still valid is kept as it is, so a grant with more days does not
    // extend it.
    if (hasConsent(config, headers, data.type)) {
        FRAMEWORK_LOG(logging::channel_core, logging::debug, "Consent already granted");
        return;
    }
    store_consent(config, headers, data);
}

void VekConsent::grantAllConsent(const VekConfig& config, const web::http::http_headers& headers)
{
    // An early exit without the lock; grantConsent checks again while holding it, so a grant made
    // in between is still noticed.
    if (hasConsent(config, headers, all_containers)) {
        return;
    }
    VekConsentData all;
    // Storing a consent uses only the days and the type; the alert values and the timeout merely
    // fill the structure.
    all.alert_level = framework::gui::alert_level_t::information;
    all.alert_position = framework::gui::alert_position_t::center;
    all.days = 0;
    all.type = all_containers;
    all.timeout = 0;
    grantConsent(config, headers, all);
}

}  // namespace orv::vek::consent
