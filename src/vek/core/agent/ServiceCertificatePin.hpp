#pragma once

#include <cstdint>
#include <vector>

namespace orv::vek::agent {

// The SHA-256 of the service certificate bound to the service's port (its binding line and
// "Root" store; both readable by every user). Raises when there is none.
std::vector<std::uint8_t> service_certificate_fingerprint(std::uint16_t servicePort);

}  // namespace orv::vek::agent
