#pragma once

#include "framework/BasicException.hpp"

#include <cstdint>
#include <string>
#include <system_error>

namespace windows::crypto {

// Statuses of the key storage layer, with the values callers know from the platform.
constexpr std::int32_t NTE_BAD_DATA = static_cast<std::int32_t>(0x80090005u);
constexpr std::int32_t NTE_EXISTS = static_cast<std::int32_t>(0x8009000Fu);
constexpr std::int32_t NTE_NOT_FOUND = static_cast<std::int32_t>(0x80090011u);
constexpr std::int32_t NTE_BAD_KEYSET = static_cast<std::int32_t>(0x80090016u);
constexpr std::int32_t NTE_INVALID_PARAMETER = static_cast<std::int32_t>(0x80090027u);
constexpr std::int32_t CRYPT_E_NOT_FOUND = static_cast<std::int32_t>(0x80092004u);
constexpr std::int32_t CRYPT_E_NO_KEY_PROPERTY = static_cast<std::int32_t>(0x8009200Bu);
constexpr std::int32_t CRYPT_E_INVALID_X500_STRING = static_cast<std::int32_t>(0x80092023u);
constexpr std::int32_t ERROR_INVALID_HANDLE = 6;

// The category of the statuses above; file errors use std::system_category with errno.
const std::error_category& status_category() noexcept;

// Tag of the system's text for the code.
struct service_error_code_ {};

class CryptoException : public framework::logic_exception {
public:
    // Nests the exception being handled, if any.
    CryptoException(const char* message, std::int32_t code, const std::error_category& category = status_category());
    CryptoException(const char* message, std::int32_t code, const std::error_category& category,
                    std::exception_ptr nested);
    CryptoException(const CryptoException& other) = default;

    std::int32_t code() const noexcept { return code_; }
    const std::error_category& category() const noexcept { return *category_; }

private:
    std::int32_t code_;
    const std::error_category* category_;
};

}  // namespace windows::crypto
