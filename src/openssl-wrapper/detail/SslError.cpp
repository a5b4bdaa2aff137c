/*
 * Builds a SecurityException from the earliest queued OpenSSL error of the calling thread,
 * removing that error from the queue.
 */
#include "openssl-wrapper/detail/SslError.hpp"

#include <openssl/err.h>

#include <cstdint>
#include <exception>

namespace openssl::detail {

std::string error_text(unsigned long code)
{
    char text[256];
    ERR_error_string_n(code, text, sizeof(text));
    return text;
}

SecurityException openssl_failure(const char* message)
{
    const unsigned long code = ERR_get_error();
    // Keeps the exception being handled, if there is one, as the cause; otherwise the pointer is
    // null.
    SecurityException failure(message, std::current_exception());
    failure << framework::tag<openssl_error_code_>(static_cast<std::uint32_t>(code))
            << framework::tag<openssl_error_mesg_>(error_text(code));
    return failure;
}

}  // namespace openssl::detail
