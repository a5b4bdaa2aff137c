#pragma once

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <cpprest/json.h>

#include <mutex>
#include <string>
#include <vector>

namespace orv::vek::config {
class VekConfig;
}

namespace orv::vek::consent {

// One stored consent: a page (origin and X-Authentication-Token value) may use a container
// (or "all") through the end of the expiration date.
struct VekConsentInfo {
    // The service as the request addressed it when the consent was given.
    std::string host;
    std::string origin;
    boost::gregorian::date expiration_date;
    // The raw header text as the page sent it.
    std::string token;
    std::string type;

    // {"expiration_date":"YYYYMMDD","host","origin","token","type"}, compact.
    std::string toJson() const;
    // "host", "origin", "expiration_date" and "token" are required (web::json::json_exception);
    // "type" defaults to "reader"; a date other than eight digits YYYYMMDD raises
    // VekConfigurationException.
    static VekConsentInfo fromJson(const std::string& text);

    // The records of the consent file "orv_consent.json", in file order. No file, a file that
    // is not JSON, or one whose checksum is missing or wrong (logged) reads as no records.
    static std::vector<VekConsentInfo> load(const config::VekConfig& config);
    // Replaces the file, with a new checksum, atomically; VekIoNoWriteAccessException when it
    // cannot be written (the old file stays).
    static void store(const config::VekConfig& config, const std::vector<VekConsentInfo>& records);

    // Held from the load to the store of one change, so that concurrent grants of the process
    // do not lose each other's records. Readers need not hold it: the file is replaced whole.
    static std::mutex& fileMutex();

private:
    // fromJson of the parsed object.
    static VekConsentInfo fromValue(const web::json::value& json);
};

}  // namespace orv::vek::consent
