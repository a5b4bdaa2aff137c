#pragma once

#include <string>

// The fixed names of the service host.
namespace orv::vek::windows::service {

// Host of every configuration the host builds: HTTPS on the loopback host name.
inline const std::string DEFAULT_BASE_ADDRESS = "https://localhost";
// The service's name for the dispatcher and its log lines, and its unit's description.
inline const std::string SERVICE_NAME = "Orvanta service";
// The systemd unit's name ("orvanta.service"): a unit name cannot hold the blank of SERVICE_NAME.
inline const std::string SERVICE_UNIT_NAME = "orvanta";
// Subject of the certificate of older installations, removed at start-up.
inline const std::wstring LEGACY_CERT_SUBJECT = L"C=BE, O=Meridel, OU=Product Development, CN=localhost";

// Name of the service's RSA key in the key storage, and the subject of its certificate.
inline const std::wstring CERT_NAME = L"Orvanta Key";
inline const std::wstring CERT_SUBJECT = L"C=BE, O=Meridel, OU=Product Development, CN=orvanta";

inline constexpr int DEFAULT_PORT = 10443;
inline constexpr int DEFAULT_TIMEOUT = 60;

}  // namespace orv::vek::windows::service
