/*
 * Builds the exception for a failed OpenSSL call; the cause is captured before the queue is
 * cleared, or it would be lost.
 */
#include "windows/crypto/OpenSsl.hpp"

#include "openssl-wrapper/SslError.hpp"

#include <openssl/err.h>

namespace windows::crypto::detail {

CryptoException openssl_error(const char* message, std::int32_t status)
{
    const std::exception_ptr cause = std::make_exception_ptr(openssl::openssl_failure(message));
    ERR_clear_error();
    return CryptoException(message, status, status_category(), cause);
}

}  // namespace windows::crypto::detail
