/*
 * Gives PC/SC result codes their readable forms. The exception message is the platform's own text,
 * while the symbol comes from a fixed table here, so the two are independent and a code may have
 * one without the other. Codes travel as signed 32-bit values and are turned back to unsigned
 * wherever they are looked up, printed or handed to the library.
 */
#include "readerapi/pcsc/PCSCException.hpp"

#include <winscard.h>

#include <cstdio>
#include <mutex>

namespace readerapi::pcsc {
namespace {

// The code is unsigned so that values from 0x80000000 up can stand in the table as written; in a
// signed 32-bit field they would be narrowing errors.
struct NamedCode {
    std::uint32_t code;
    const char* name;
};

// The standard symbols of the codes, by their winerror values. 0x80100022 (the Windows value
// of SCARD_E_UNSUPPORTED_FEATURE) is left out on purpose and so reads as unknown.
constexpr NamedCode names[] = {
    {0x00000000, "SCARD_S_SUCCESS"},
    {0x00000006, "ERROR_INVALID_HANDLE"},
    {0x80100001, "SCARD_F_INTERNAL_ERROR"},
    {0x80100002, "SCARD_E_CANCELLED"},
    {0x80100003, "SCARD_E_INVALID_HANDLE"},
    {0x80100004, "SCARD_E_INVALID_PARAMETER"},
    {0x80100005, "SCARD_E_INVALID_TARGET"},
    {0x80100006, "SCARD_E_NO_MEMORY"},
    {0x80100007, "SCARD_F_WAITED_TOO_LONG"},
    {0x80100008, "SCARD_E_INSUFFICIENT_BUFFER"},
    {0x80100009, "SCARD_E_UNKNOWN_READER"},
    {0x8010000A, "SCARD_E_TIMEOUT"},
    {0x8010000B, "SCARD_E_SHARING_VIOLATION"},
    {0x8010000C, "SCARD_E_NO_SMARTCARD"},
    {0x8010000D, "SCARD_E_UNKNOWN_CARD"},
    {0x8010000E, "SCARD_E_CANT_DISPOSE"},
    {0x8010000F, "SCARD_E_PROTO_MISMATCH"},
    {0x80100010, "SCARD_E_NOT_READY"},
    {0x80100011, "SCARD_E_INVALID_VALUE"},
    {0x80100012, "SCARD_E_SYSTEM_CANCELLED"},
    {0x80100013, "SCARD_F_COMM_ERROR"},
    {0x80100014, "SCARD_F_UNKNOWN_ERROR"},
    {0x80100015, "SCARD_E_INVALID_ATR"},
    {0x80100016, "SCARD_E_NOT_TRANSACTED"},
    {0x80100017, "SCARD_E_READER_UNAVAILABLE"},
    {0x80100018, "SCARD_P_SHUTDOWN"},
    {0x80100019, "SCARD_E_PCI_TOO_SMALL"},
    {0x8010001A, "SCARD_E_READER_UNSUPPORTED"},
    {0x8010001B, "SCARD_E_DUPLICATE_READER"},
    {0x8010001C, "SCARD_E_CARD_UNSUPPORTED"},
    {0x8010001D, "SCARD_E_NO_SERVICE"},
    {0x8010001E, "SCARD_E_SERVICE_STOPPED"},
    {0x8010001F, "SCARD_E_UNEXPECTED"},
    {0x80100020, "SCARD_E_ICC_INSTALLATION"},
    {0x80100021, "SCARD_E_ICC_CREATEORDER"},
    {0x80100023, "SCARD_E_DIR_NOT_FOUND"},
    {0x80100024, "SCARD_E_FILE_NOT_FOUND"},
    {0x80100025, "SCARD_E_NO_DIR"},
    {0x80100026, "SCARD_E_NO_FILE"},
    {0x80100027, "SCARD_E_NO_ACCESS"},
    {0x80100028, "SCARD_E_WRITE_TOO_MANY"},
    {0x80100029, "SCARD_E_BAD_SEEK"},
    {0x8010002A, "SCARD_E_INVALID_CHV"},
    {0x8010002B, "SCARD_E_UNKNOWN_RES_MNG"},
    {0x8010002C, "SCARD_E_NO_SUCH_CERTIFICATE"},
    {0x8010002D, "SCARD_E_CERTIFICATE_UNAVAILABLE"},
    {0x8010002E, "SCARD_E_NO_READERS_AVAILABLE"},
    {0x8010002F, "SCARD_E_COMM_DATA_LOST"},
    {0x80100030, "SCARD_E_NO_KEY_CONTAINER"},
    {0x80100031, "SCARD_E_SERVER_TOO_BUSY"},
    {0x80100065, "SCARD_W_UNSUPPORTED_CARD"},
    {0x80100066, "SCARD_W_UNRESPONSIVE_CARD"},
    {0x80100067, "SCARD_W_UNPOWERED_CARD"},
    {0x80100068, "SCARD_W_RESET_CARD"},
    {0x80100069, "SCARD_W_REMOVED_CARD"},
    {0x8010006A, "SCARD_W_SECURITY_VIOLATION"},
    {0x8010006B, "SCARD_W_WRONG_CHV"},
    {0x8010006C, "SCARD_W_CHV_BLOCKED"},
    {0x8010006D, "SCARD_W_EOF"},
    {0x8010006E, "SCARD_W_CANCELLED_BY_USER"},
    {0x8010006F, "SCARD_W_CARD_NOT_AUTHENTICATED"},
};

}  // namespace

// The text is fetched once, at construction, so later reads of the message do not go back to the
// library.
PCSCException::PCSCException(std::int32_t code) : framework::logic_exception(pcsc_error_text(code)), code_(code) {}

// Searches the table from the top and returns a string literal, so the result is never null and
// needs no freeing.
const char* pcsc_error_name(std::int32_t code)
{
    for (const auto& entry : names) {
        // A code of -2146435060 becomes 0x8010000C here and finds SCARD_E_NO_SMARTCARD.
        if (entry.code == static_cast<std::uint32_t>(code)) {
            return entry.name;
        }
    }
    return "SCARD_E_UNKNOWN_ERROR_CODE";
}

std::string pcsc_error_text(std::int32_t code)
{
    // pcsc_stringify_error may answer from one shared buffer: copy it out under a lock.
    static std::mutex mutex;
    // The returned string is built before the lock is released, so another thread coming through
    // here cannot change the buffer during the copy. Direct calls to pcsc_stringify_error
    // elsewhere would not be covered.
    std::lock_guard<std::mutex> lock(mutex);
    // Going through unsigned avoids sign extension: in a 64-bit LONG, 0x8010000C must not turn
    // into 0xFFFFFFFF8010000C, which is not the library's value for the code.
    return pcsc_stringify_error(static_cast<LONG>(static_cast<std::uint32_t>(code)));
}

// The unnamed pointer carries no data; its type selects this overload for the error code tag.
std::string tag_text(const PCSCException::pcsc_error_code_*, std::int32_t code)
{
    // Eight hex digits and the terminating zero: %08x pads short values and a 32-bit value never
    // needs more.
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(static_cast<std::uint32_t>(code)));
    // For -2146435060 this gives "SCARD_E_NO_SMARTCARD (8010000c)". A code outside the table still
    // shows its number after the unknown-code symbol.
    return std::string(pcsc_error_name(code)) + " (" + hex + ")";
}

}  // namespace readerapi::pcsc
