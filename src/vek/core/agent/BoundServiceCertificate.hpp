#pragma once

#include <cstdint>
#include <string>

namespace orv::vek::agent {

// The PEM text of the service certificate bound to the service's port (its binding line and
// "Root" store, both readable by every user). Raises std::runtime_error when there is none.
std::string bound_service_certificate_pem(std::uint16_t servicePort);

}  // namespace orv::vek::agent
