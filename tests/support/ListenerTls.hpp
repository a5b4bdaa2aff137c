#pragma once

#include "support/HttpsRig.hpp"

#include "vek/rest/TlsIdentity.hpp"

namespace orv::test {

// Makes every HTTPS listener that opens on 127.0.0.1 present the rig's certificate, as the
// machine certificate bound to the service's port does outside the tests.
inline void serve_rig_certificate(const HttpsRig& rig)
{
    vek::rest::set_tls_identity_source(
        [chain = rig.serverCertificateChain(), key = rig.serverCertificate().privateKeyPem](
            const std::string& address, int) -> std::optional<vek::rest::TlsIdentity> {
            if (address != "127.0.0.1") {
                return std::nullopt;
            }
            return vek::rest::TlsIdentity{chain, key};
        });
}

}  // namespace orv::test
