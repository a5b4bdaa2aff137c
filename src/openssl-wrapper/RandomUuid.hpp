#pragma once

#include <string>

namespace openssl {

// A random version-4 UUID from OpenSSL's generator in its 36-character lower-case text form
// (8-4-4-4-12 hexadecimal digits); raises std::runtime_error when the generator fails.
std::string random_uuid();

}  // namespace openssl
