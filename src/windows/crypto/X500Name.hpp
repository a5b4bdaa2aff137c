#pragma once

#include "openssl-wrapper/SslHandles.hpp"

#include <string>

namespace windows::crypto::detail {

// A name as X.500 text in the platform's form: the RDNs in encoded order joined by ", ",
// the values of one RDN by " + ", a value quoted when it holds a separator or edge blanks.
std::string x500_name_text(const X509_NAME* name);

// Reads such text ("C=BE, O=Meridel, CN=orvanta"; "," or ";" between RDNs, "+" inside one);
// empty for text that is not a name.
openssl::SslPtr<X509_NAME> parse_x500_name(const std::string& text);

}  // namespace windows::crypto::detail
