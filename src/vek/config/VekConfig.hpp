#pragma once

#include "vek/config/RunMode.hpp"
#include "vek/config/VekConsentConfig.hpp"
#include "vek/config/VekNetworkConfig.hpp"

#include <boost/filesystem/path.hpp>

#include <string>

namespace orv::vek::config {

inline constexpr char certificate_file_name[] = "orvanta.crt";
inline constexpr char key_file_name[] = "orvanta.key";
inline constexpr char default_language_code[] = "en";

// The configuration of one process, built once at start and then passed by constant
// reference (the plug-in host changes only its own copies for each container). A plain
// value: copies are independent. Texts are UTF-8 except the two certificate names, which
// are wide because the certificate store and key storage take them so.
class VekConfig {
public:
    VekConfig(std::string host, int port, int timeout, std::string uid, boost::filesystem::path applicationDataPath,
              boost::filesystem::path smartCardListPath);
    VekConfig(std::string host, int port, int timeout, std::string uid, boost::filesystem::path applicationDataPath,
              boost::filesystem::path smartCardListPath, std::wstring certSubject, std::wstring certName);

    const std::string& getUid() const { return uid_; }
    const std::string& getHost() const { return host_; }
    int getPort() const { return port_; }
    int getTimeout() const { return timeout_; }
    const boost::filesystem::path& getSmartCardListPath() const { return smart_card_list_path_; }
    const boost::filesystem::path& getApplicationDataPath() const { return application_data_path_; }
    const boost::filesystem::path& getKeyPath() const { return key_path_; }
    boost::filesystem::path getCertificatePath() const { return certificate_path_; }
    run_mode_t getRunMode() const { return run_mode; }
    const std::wstring& getCertSubject() const { return cert_subject_; }
    const std::wstring& getCertName() const { return cert_name_; }
    const VekConsentConfig& getConsentConfig() const { return consent_; }
    const VekNetworkConfig& getNetworkConfig() const { return network; }
    const boost::filesystem::path& getContainerConfigPath() const { return container_config_path_; }
    const std::string& getContainerName() const { return container_name_; }
    const boost::filesystem::path& getExecPath() const { return exec_path_; }

    void setCertSubject(std::wstring subject) { cert_subject_ = std::move(subject); }
    void setCertName(std::wstring name) { cert_name_ = std::move(name); }
    void setConsentConfig(VekConsentConfig consent) { consent_ = std::move(consent); }
    void setContainerConfigPath(boost::filesystem::path path) { container_config_path_ = std::move(path); }
    void setContainerName(std::string name) { container_name_ = std::move(name); }
    void setExecPath(boost::filesystem::path path) { exec_path_ = std::move(path); }

    // Written directly by their owners: the process start sets the run mode, the settings
    // store the network values.
    run_mode_t run_mode = run_mode_t::server;
    VekNetworkConfig network;

private:
    std::string uid_;
    std::string host_;
    int port_;
    int timeout_;
    boost::filesystem::path smart_card_list_path_;
    boost::filesystem::path application_data_path_;
    boost::filesystem::path key_path_;
    boost::filesystem::path certificate_path_;
    std::wstring cert_subject_;
    std::wstring cert_name_;
    VekConsentConfig consent_;
    boost::filesystem::path container_config_path_;
    std::string container_name_;
    boost::filesystem::path exec_path_;
};

// The compact JSON text a container library receives: every field under its own name;
// the key and certificate paths are left out since they follow from
// "application_data_path". An out-of-range run mode raises "Invalid run mode".
std::string to_json_string(const VekConfig& config);

// The library side's reader of that text. Required: "uid", "host", "port", "timeout",
// "smart_card_list_path", "application_data_path", "cert_subject", "cert_name", "run_mode"
// (a missing one raises web::json::json_exception "Key not found"); optional: "consent",
// "network", "container_config_path", "container_name", "exec_path".
VekConfig config_from_json(const std::string& text);

}  // namespace orv::vek::config
