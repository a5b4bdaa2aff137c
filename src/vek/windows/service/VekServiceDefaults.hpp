#pragma once

#include "vek/utils/VekUtils.hpp"

#include <string>

// The fixed names of the service host (CERT_NAME and CERT_SUBJECT are the host utilities').
namespace orv::vek::windows::service {

// Host of every configuration the host builds: HTTPS on the loopback host name.
inline const std::string DEFAULT_BASE_ADDRESS = "https://localhost";
// The service's name for the dispatcher and its log lines, and its unit's description.
inline const std::string SERVICE_NAME = "Orvanta service";
// The systemd unit's name ("orvanta.service"): a unit name cannot hold the blank of SERVICE_NAME.
inline const std::string SERVICE_UNIT_NAME = "orvanta";
// Subject of the certificate of older installations, removed at start-up.
inline const std::wstring LEGACY_CERT_SUBJECT = L"C=BE, O=Meridel, OU=Product Development, CN=localhost";

inline constexpr int DEFAULT_PORT = 10443;
inline constexpr int DEFAULT_TIMEOUT = 60;

}  // namespace orv::vek::windows::service
