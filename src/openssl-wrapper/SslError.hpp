#pragma once

#include "openssl-wrapper/SecurityException.hpp"

#include <string>

// The one place that reads the calling thread's OpenSSL error queue.
namespace openssl {

// OpenSSL's one-line text for an error code ("error:" code ":" library ":" function ":" reason).
std::string error_text(unsigned long code);

// Takes the earliest error from the calling thread's OpenSSL error queue (later ones stay
// queued) and returns the exception for `message` with its code and text attached; thrown
// with FRAMEWORK_THROW so that the throw location comes last.
SecurityException openssl_failure(const char* message);

// Empties the calling thread's OpenSSL error queue into one line: the texts of its errors,
// earliest first, joined by "; ", or "no OpenSSL error queued".
std::string drain_errors();

}  // namespace openssl
