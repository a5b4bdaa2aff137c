#pragma once

namespace orv::vek::config {
class VekConfig;
}

namespace orv::vek::plugin {

// A container has its own copy of the loopback client and so none of the host's TLS set-up. In
// the service (run mode server) its dialogs go to the service's own agent route: this makes that
// copy trust the service certificate bound to the service's port (the certificate only, never
// its key). Nothing to do in the other run modes, whose dialogs start the dialog process.
void trust_service_certificate_for_dialogs(const config::VekConfig& config);

}  // namespace orv::vek::plugin
