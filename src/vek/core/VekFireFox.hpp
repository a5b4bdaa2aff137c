#pragma once

#include <boost/filesystem/path.hpp>

#include <vector>

namespace openssl {
class Certificate;
}
namespace orv::vek::config {
class VekConfig;
}
namespace windows::crypto {
class Certificate;
}

// Makes Firefox accept the service's certificate: a certificate-override record for the service's
// host and port in the "cert_override.txt" of every Firefox profile of every user, and of the
// default profile of the Firefox installations.
namespace orv::vek::firefox {

// The default-profile folders of the Firefox installations.
std::vector<boost::filesystem::path> firefox_install_default_folders();

// Every real profile (listed in profiles.ini or holding prefs.js) of the usual Firefox folders
// (plain, snap, flatpak) of every home below framework::platform::homes_folder(), then the
// installation defaults. Never throws: failures are logged at warning and the start goes on.
void add_ssl_certificate_to_firefox(const openssl::Certificate& certificate, const config::VekConfig& config) noexcept;
// The same for the service certificate as the certificate store holds it.
void add_ssl_certificate_to_firefox(const ::windows::crypto::Certificate& certificate,
                                    const config::VekConfig& config) noexcept;

// Adds or replaces the record of the configured host and port in one profile folder. Never throws;
// a profile whose file cannot be read or written keeps its file as it was.
void add_certificate_to_firefox(const config::VekConfig& config, const openssl::Certificate& certificate,
                                const boost::filesystem::path& profile) noexcept;

namespace detail {
// The discovery of add_ssl_certificate_to_firefox below a given folder of homes and given
// installation defaults.
void add_certificate_to_profiles(const openssl::Certificate& certificate, const config::VekConfig& config,
                                 const boost::filesystem::path& homes,
                                 const std::vector<boost::filesystem::path>& installDefaults) noexcept;
}  // namespace detail

}  // namespace orv::vek::firefox
