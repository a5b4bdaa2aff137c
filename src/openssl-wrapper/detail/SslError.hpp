#pragma once

#include "openssl-wrapper/SecurityException.hpp"

#include <string>

namespace openssl::detail {

// OpenSSL's one-line text for an error code ("error:" code ":" library ":" function ":" reason).
std::string error_text(unsigned long code);

// Takes the earliest error from the calling thread's OpenSSL error queue (later ones stay
// queued) and returns the exception for `message` with its code and text attached; thrown
// with FRAMEWORK_THROW so that the throw location comes last.
SecurityException openssl_failure(const char* message);

}  // namespace openssl::detail
