#pragma once

#include "framework/BasicException.hpp"

namespace openssl {

// Tags of a failure reported by OpenSSL: the earliest error code queued on the calling
// thread (in decimal) and OpenSSL's one-line text for it.
struct openssl_error_code_ {};
struct openssl_error_mesg_ {};

// Every failure of the wrapper. Failures the wrapper finds itself (wrong key type or
// length, unreadable file, AES) carry only the throw location.
class SecurityException : public framework::runtime_exception {
public:
    using framework::runtime_exception::runtime_exception;
};

}  // namespace openssl
