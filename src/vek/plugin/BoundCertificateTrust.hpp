#pragma once

namespace orv::vek::plugin {

// A container has its own copy of the loopback client and so none of the host's TLS set-up:
// this makes its calls to the service's own port (the PIN dialog's road) trust the certificate
// bound to that port in the TLS binding table, as the host's calls do. Never throws.
void trust_bound_certificates() noexcept;

}  // namespace orv::vek::plugin
