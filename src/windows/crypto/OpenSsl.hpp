#pragma once

#include "windows/crypto/CryptoException.hpp"

#include <cstdint>

namespace windows::crypto::detail {

// The exception for a failed OpenSSL call: the status, and nested the wrapper's exception
// with OpenSSL's error. Empties the calling thread's error queue.
CryptoException openssl_error(const char* message, std::int32_t status);

}  // namespace windows::crypto::detail
