/*
 * Gives the key storage statuses their texts through a std::error_category and builds the
 * exception that carries a code together with the category that explains it. Both constructors end
 * in the one with an explicit nested exception, which also attaches the category's text as a tag.
 */
#include "windows/crypto/CryptoException.hpp"

#include <exception>

namespace windows::crypto {
namespace {

class StatusCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "windows.crypto"; }

    std::string message(int code) const override
    {
        // The constants with the top bit set are negative here: 0x80090005 arrives as -2146893819,
        // and an unlisted code is printed in that decimal form.
        switch (static_cast<std::int32_t>(code)) {
        case NTE_BAD_DATA:
            return "Bad Data.";
        case NTE_EXISTS:
            return "Object already exists.";
        case NTE_NOT_FOUND:
            return "Object was not found.";
        case NTE_BAD_KEYSET:
            return "Keyset does not exist";
        case NTE_INVALID_PARAMETER:
            return "The parameter is incorrect.";
        case CRYPT_E_NOT_FOUND:
            return "Cannot find object or property.";
        case CRYPT_E_NO_KEY_PROPERTY:
            return "Cannot find the certificate and private key for decryption.";
        case CRYPT_E_INVALID_X500_STRING:
            return "The string contains an invalid X500 name attribute key, oid, value or delimiter.";
        case ERROR_INVALID_HANDLE:
            return "The handle is invalid.";
        default:
            return "Unknown status " + std::to_string(code);
        }
    }
};

}  // namespace

const std::error_category& status_category() noexcept
{
    // One object for the whole process: categories compare by address, and exceptions keep a
    // pointer to it.
    static const StatusCategory category;
    return category;
}

// Outside a handler current_exception() is null, so nothing is nested.
CryptoException::CryptoException(const char* message, std::int32_t code, const std::error_category& category)
    : CryptoException(message, code, category, std::current_exception())
{
}

CryptoException::CryptoException(const char* message, std::int32_t code, const std::error_category& category,
                                 std::exception_ptr nested)
    : framework::logic_exception(message, std::move(nested)), code_(code), category_(&category)
{
    *this << framework::tag<service_error_code_>(category.message(code));
}

}  // namespace windows::crypto
