/*
 * Turns OpenSSL's per-thread error queue into exceptions and log text. Reading an error also
 * removes it from the queue, so a failure has to be turned into an exception on the thread where
 * it happened.
 */
#include "openssl-wrapper/SslError.hpp"

#include <openssl/err.h>

#include <cstdint>
#include <exception>

namespace openssl {

std::string error_text(unsigned long code)
{
    char text[256];
    ERR_error_string_n(code, text, sizeof(text));
    return text;
}

SecurityException openssl_failure(const char* message)
{
    // Zero when the queue is empty; the exception is built all the same.
    const unsigned long code = ERR_get_error();
    SecurityException failure(message, std::current_exception());
    failure << framework::tag<openssl_error_code_>(static_cast<std::uint32_t>(code))
            << framework::tag<openssl_error_mesg_>(error_text(code));
    return failure;
}

std::string drain_errors()
{
    std::string text;
    // The code 0 marks the empty queue and ends the loop.
    while (const unsigned long code = ERR_get_error()) {
        text += text.empty() ? "" : "; ";
        text += error_text(code);
    }
    return text.empty() ? "no OpenSSL error queued" : text;
}

}  // namespace openssl
