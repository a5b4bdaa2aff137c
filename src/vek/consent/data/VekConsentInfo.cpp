/*
 * Keeps the consent records in a checksummed JSON file and converts them between structs and JSON.
 * Loading finds the file's path, verifies the array against the stored checksum and turns each
 * element into a record; storing goes the other way and replaces the whole file. Damage to the
 * file as a whole is logged and yields an empty list, while a single bad record raises. Nothing
 * here takes the mutex from fileMutex: a caller that changes records holds it from load to store.
 */
#include "vek/consent/data/VekConsentInfo.hpp"

#include "framework/logging/Log.hpp"
#include "framework/platform/KnownFolders.hpp"
#include "vek/VekException.hpp"
#include "vek/config/ChecksummedJson.hpp"
#include "vek/config/VekConfig.hpp"

#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/filesystem/operations.hpp>
#include <cpprest/json.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace orv::vek::consent {
namespace {

namespace logging = framework::logging;
using config::ChecksummedJson;
using config::VekConfig;
using web::json::value;

constexpr char consent_file_name[] = "orv_consent.json";
constexpr char consent_member[] = "consent";

// The service runs as root and keeps the file in its data folder; a per-user agent keeps its
// own in the user's application-data folder.
boost::filesystem::path get_consent_file_path(const VekConfig& config)
{
    boost::filesystem::path path = config.getApplicationDataPath() / consent_file_name;
    if (::geteuid() != 0) {
        path = boost::filesystem::path(framework::platform::user_app_data_folder().string()) / "MRD" / "Orvanta" /
               consent_file_name;
    }
    FRAMEWORK_LOG(logging::channel_core, logging::debug, "Consent file path: \"" << path.string() << "\"");
    return path;
}

// The verified "consent" array, or null when there is no readable document.
value read_consent_file(const VekConfig& config)
{
    const boost::filesystem::path path = get_consent_file_path(config);
    boost::system::error_code error;
    // The overload with an error code does not throw, so a failed lookup is treated as an absent
    // file.
    if (!boost::filesystem::exists(path, error)) {
        return value::null();
    }
    // An unreadable file counts as one that is not JSON: logged, no consents.
    try {
        const value document = ChecksummedJson::readFile(path);
        // Both checksum failures are left to load, which logs them and turns them into an empty
        // list.
        if (!document.has_field(ChecksummedJson::checksum_member)) {
            FRAMEWORK_THROW(VekConfigurationException("Checksum missing in the consent file"));
        }
        const value& consent = document.at(consent_member);
        if (!ChecksummedJson::verify(consent, document.at(ChecksummedJson::checksum_member).as_string())) {
            FRAMEWORK_THROW(VekConfigurationException("Invalid checksum in the consent file"));
        }
        return consent;
    } catch (const web::json::json_exception& e) {
        FRAMEWORK_LOG_EXCEPTION(logging::channel_core, logging::warning, e);
    } catch (const VekIoException& e) {
        FRAMEWORK_LOG_EXCEPTION(logging::channel_core, logging::warning, e);
    }
    return value::null();
}

void write_consent_file(const VekConfig& config, const value& consent)
{
    const boost::filesystem::path path = get_consent_file_path(config);
    boost::system::error_code ignored;
    if (path.has_parent_path()) {
        // A failure to create the folder is ignored because the write that follows reports it.
        boost::filesystem::create_directories(path.parent_path(), ignored);
    }
    try {
        ChecksummedJson::writeFile(path, consent_member, consent);
    } catch (const VekIoException&) {
        FRAMEWORK_LOG(logging::channel_core, logging::error,
                      "No access to write the consent file to \"" << path.string() << "\"");
        FRAMEWORK_THROW(VekIoNoWriteAccessException("No access to write the consent file", std::current_exception()));
    }
}

boost::gregorian::date parse_date(const std::string& text)
{
    // "2024-1-1" also has 8 characters and is turned down for its dashes. The parameter is
    // unsigned because isdigit is undefined for negative char values.
    const bool digits = text.size() == 8 && std::all_of(text.begin(), text.end(), [](unsigned char c) {
        return std::isdigit(c) != 0;
    });
    try {
        // "20240230" has eight digits yet throws here, as February has no day 30, and ends in the
        // same exception as malformed text.
        if (digits) {
            return boost::gregorian::from_undelimited_string(text);
        }
    } catch (const std::exception&) {
        // A month or day out of range: reported below.
    }
    FRAMEWORK_THROW(VekConfigurationException("Invalid expiration date in the consent file"));
}

}  // namespace

std::string VekConsentInfo::toJson() const
{
    value json = value::object();
    // 7 March 2025 becomes "20250307", the form parse_date requires. Special values such as
    // infinity print as words, which parse_date rejects, so a record needs an ordinary date.
    json["expiration_date"] = value::string(boost::gregorian::to_iso_string(expiration_date));
    json["host"] = value::string(host);
    json["origin"] = value::string(origin);
    json["token"] = value::string(token);
    json["type"] = value::string(type);
    return json.serialize();
}

VekConsentInfo VekConsentInfo::fromJson(const std::string& text)
{
    return fromValue(value::parse(text));
}

VekConsentInfo VekConsentInfo::fromValue(const value& json)
{
    VekConsentInfo info;
    info.host = json.at("host").as_string();
    info.origin = json.at("origin").as_string();
    info.expiration_date = parse_date(json.at("expiration_date").as_string());
    info.token = json.at("token").as_string();
    info.type = json.has_field("type") ? json.at("type").as_string() : "reader";
    return info;
}

std::vector<VekConsentInfo> VekConsentInfo::load(const VekConfig& config)
{
    value consent;
    try {
        consent = read_consent_file(config);
    } catch (const VekConfigurationException& e) {
        // A damaged file holds no consents: the pages ask again.
        FRAMEWORK_LOG_EXCEPTION(logging::channel_core, logging::error, e);
        return {};
    }
    std::vector<VekConsentInfo> records;
    // Null, from an absent or unreadable file, is not an array and leaves the list empty.
    if (consent.is_array()) {
        for (const value& element : consent.as_array()) {
            records.push_back(fromValue(element));
        }
    }
    return records;
}

// Writes exactly the given list, so records missing from it are lost: pass the full list from load
// with the change applied.
void VekConsentInfo::store(const VekConfig& config, const std::vector<VekConsentInfo>& records)
{
    std::vector<value> elements;
    elements.reserve(records.size());
    for (const VekConsentInfo& record : records) {
        // Parsing toJson's text keeps the written record layout defined in one place, at the price
        // of a round trip for each record.
        elements.push_back(value::parse(record.toJson()));
    }
    write_consent_file(config, value::array(std::move(elements)));
}

std::mutex& VekConsentInfo::fileMutex()
{
    // Created once on first use, even with several threads, and shared by the whole process. It is
    // not recursive, so store must not lock it itself.
    static std::mutex mutex;
    return mutex;
}

}  // namespace orv::vek::consent
