/*
 * Builds the process configuration and carries it as JSON text between the service and a container
 * library. to_json_string writes the fields, and config_from_json parses them, runs the
 * constructor and then fills in what the constructor does not take. The consent and network parts
 * are delegated to their own converters, which work on text, so they are parsed on the way out and
 * serialised again on the way in.
 */
#include "vek/config/VekConfig.hpp"

#include "framework/logging/Log.hpp"

#include <cpprest/json.h>

#include <utility>

namespace orv::vek::config {

using framework::logging::from_utf8;
using framework::logging::to_utf8;

// Leaves both certificate names empty; they can be set later through the setters.
VekConfig::VekConfig(std::string host, int port, int timeout, std::string uid,
                     boost::filesystem::path applicationDataPath, boost::filesystem::path smartCardListPath)
    : VekConfig(std::move(host), port, timeout, std::move(uid), std::move(applicationDataPath),
                std::move(smartCardListPath), std::wstring(), std::wstring())
{
}

// The key and certificate paths are built from the member application_data_path_, not from the
// parameter, which has already been moved from. This relies on application_data_path_ being
// declared before them in the class, because members are initialised in declaration order. With
// "/data" the key path becomes "/data/orvanta.key".
VekConfig::VekConfig(std::string host, int port, int timeout, std::string uid,
                     boost::filesystem::path applicationDataPath, boost::filesystem::path smartCardListPath,
                     std::wstring certSubject, std::wstring certName)
    : uid_(std::move(uid)),
      host_(std::move(host)),
      port_(port),
      timeout_(timeout),
      smart_card_list_path_(std::move(smartCardListPath)),
      application_data_path_(std::move(applicationDataPath)),
      key_path_(application_data_path_ / key_file_name),
      certificate_path_(application_data_path_ / certificate_file_name),
      cert_subject_(std::move(certSubject)),
      cert_name_(std::move(certName))
{
}

std::string to_json_string(const VekConfig& config)
{
    using web::json::value;
    value json = value::object();
    json["uid"] = value::string(config.getUid());
    json["host"] = value::string(config.getHost());
    json["port"] = value::number(config.getPort());
    json["timeout"] = value::number(config.getTimeout());
    json["smart_card_list_path"] = value::string(config.getSmartCardListPath().string());
    json["application_data_path"] = value::string(config.getApplicationDataPath().string());
    // Can throw for an invalid mode, in which case no text is produced.
    json["run_mode"] = value::string(detail::to_string(config.run_mode));
    json["cert_subject"] = value::string(to_utf8(config.getCertSubject()));
    json["cert_name"] = value::string(to_utf8(config.getCertName()));
    // Parsed back into a value so that it is nested as an object; the text itself would end up as
    // a quoted string.
    json["consent"] = value::parse(consent_config_to_json(config.getConsentConfig()));
    json["network"] = value::parse(network_config_to_json(config.network));
    json["container_config_path"] = value::string(config.getContainerConfigPath().string());
    json["container_name"] = value::string(config.getContainerName());
    json["exec_path"] = value::string(config.getExecPath().string());
    return json.serialize();
}

VekConfig config_from_json(const std::string& text)
{
    const web::json::value json = web::json::value::parse(text);
    // Read in this order, so that the first missing key is the one reported.
    std::string uid = json.at("uid").as_string();
    std::string host = json.at("host").as_string();
    const int port = json.at("port").as_integer();
    const int timeout = json.at("timeout").as_integer();
    boost::filesystem::path smartCardListPath = json.at("smart_card_list_path").as_string();
    boost::filesystem::path applicationDataPath = json.at("application_data_path").as_string();
    std::wstring certSubject = from_utf8(json.at("cert_subject").as_string());
    std::wstring certName = from_utf8(json.at("cert_name").as_string());
    const std::string runMode = json.at("run_mode").as_string();

    VekConfig config(std::move(host), port, timeout, std::move(uid), std::move(applicationDataPath),
                     std::move(smartCardListPath), std::move(certSubject), std::move(certName));
    // The word is converted only after all required keys have been read, so a missing key is
    // reported before an unknown mode. An unknown word raises InvalidArgumentException, not
    // json_exception.
    config.run_mode = detail::from_string(runMode);
    // From here on a missing key leaves the member's default: consent disabled, the built-in
    // network values, empty paths and an empty container name.
    if (json.has_field("consent")) {
        config.setConsentConfig(consent_config_from_json(json.at("consent").serialize()));
    }
    if (json.has_field("network")) {
        config.network = network_config_from_json(json.at("network").serialize());
    }
    if (json.has_field("container_config_path")) {
        config.setContainerConfigPath(json.at("container_config_path").as_string());
    }
    if (json.has_field("container_name")) {
        config.setContainerName(json.at("container_name").as_string());
    }
    if (json.has_field("exec_path")) {
        config.setExecPath(json.at("exec_path").as_string());
    }
    return config;
}

}  // namespace orv::vek::config
