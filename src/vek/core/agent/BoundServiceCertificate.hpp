#pragma once

#include <cstdint>
#include <string>

namespace orv::vek::agent {

// The PEM text of the service certificate bound to the service's port (its binding line and
// "Root" store, both readable by every user). Raises std::runtime_error when there is none.
std::string bound_service_certificate_pem(std::uint16_t servicePort);

// Makes the loopback client of this copy of the code trust that certificate for 127.0.0.1 and
// the service's port, read at each call (a container library has its own copy, which the
// service's start does not reach: without this its calls to the service's routes fail).
void trust_bound_service_certificate(std::uint16_t servicePort);

}  // namespace orv::vek::agent
