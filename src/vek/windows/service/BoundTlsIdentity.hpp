#pragma once

// Makes every HTTPS listener of the process present the certificate bound to its address and
// port in the TLS binding table, with its key from the key storage; a port without a usable
// binding does not open.
namespace orv::vek::windows::service {

void serve_bound_certificates();

}  // namespace orv::vek::windows::service
