/*
 * Drives the PC/SC wrapper with scripted return codes and checks how a failing code becomes an
 * exception. A failure has two layers: an outer reader exception, whose type tells callers the
 * kind of trouble, and a nested PCSCException with the code, its name and the function that
 * failed. The script is asked when a call is made, so it must be set before the call it steers. A
 * table of codes drives the transmit test; the other tests cover success and a failed connect.
 */
#include "pcsc/ScriptedBinding.hpp"
#include "readerapi/core/CardReaderException.hpp"
#include "readerapi/pcsc/PCSCException.hpp"

#include <cstdint>
#include <typeindex>

namespace {

using namespace orv::test;
using readerapi::pcsc::PCSCException;

// One row of the table. The expected type is held as a type_index because a type_info cannot be
// copied into an aggregate.
struct CodeCase {
    std::uint32_t code;
    const char* name;
    std::type_index raised;
};

// The base class itself, for codes with no more specific meaning to a caller. These constants are
// initialised at run time in the order they are written, so they must stay above the table that
// copies them.
const std::type_index other = typeid(readerapi::CardReaderException);
const std::type_index cancelled = typeid(readerapi::CardReaderCancelledException);
const std::type_index unavailable = typeid(readerapi::CardReaderNotAvailableException);
const std::type_index timeout = typeid(readerapi::CardReaderTimeoutException);
const std::type_index absent = typeid(readerapi::CardNotPresentException);

// Every code the error gate names, and what a failed transmit raises for it.
const CodeCase codes[] = {
    {0x00000006, "ERROR_INVALID_HANDLE", other},
    {0x80100001, "SCARD_F_INTERNAL_ERROR", other},
    {0x80100002, "SCARD_E_CANCELLED", cancelled},
    {0x80100003, "SCARD_E_INVALID_HANDLE", other},
    {0x80100004, "SCARD_E_INVALID_PARAMETER", other},
    {0x80100005, "SCARD_E_INVALID_TARGET", other},
    {0x80100006, "SCARD_E_NO_MEMORY", other},
    {0x80100007, "SCARD_F_WAITED_TOO_LONG", other},
    {0x80100008, "SCARD_E_INSUFFICIENT_BUFFER", other},
    {0x80100009, "SCARD_E_UNKNOWN_READER", unavailable},
    {0x8010000A, "SCARD_E_TIMEOUT", timeout},
    {0x8010000B, "SCARD_E_SHARING_VIOLATION", other},
    {0x8010000C, "SCARD_E_NO_SMARTCARD", absent},
    {0x8010000D, "SCARD_E_UNKNOWN_CARD", absent},
    {0x8010000E, "SCARD_E_CANT_DISPOSE", other},
    {0x8010000F, "SCARD_E_PROTO_MISMATCH", other},
    {0x80100010, "SCARD_E_NOT_READY", other},
    {0x80100011, "SCARD_E_INVALID_VALUE", other},
    {0x80100012, "SCARD_E_SYSTEM_CANCELLED", other},
    {0x80100013, "SCARD_F_COMM_ERROR", other},
    {0x80100014, "SCARD_F_UNKNOWN_ERROR", other},
    {0x80100015, "SCARD_E_INVALID_ATR", other},
    {0x80100016, "SCARD_E_NOT_TRANSACTED", other},
    {0x80100017, "SCARD_E_READER_UNAVAILABLE", unavailable},
    {0x80100018, "SCARD_P_SHUTDOWN", other},
    {0x80100019, "SCARD_E_PCI_TOO_SMALL", other},
    {0x8010001A, "SCARD_E_READER_UNSUPPORTED", unavailable},
    {0x8010001B, "SCARD_E_DUPLICATE_READER", unavailable},
    {0x8010001C, "SCARD_E_CARD_UNSUPPORTED", absent},
    {0x8010001D, "SCARD_E_NO_SERVICE", unavailable},
    {0x8010001E, "SCARD_E_SERVICE_STOPPED", unavailable},
    {0x8010001F, "SCARD_E_UNEXPECTED", other},
    {0x80100020, "SCARD_E_ICC_INSTALLATION", other},
    {0x80100021, "SCARD_E_ICC_CREATEORDER", other},
    {0x80100022, "SCARD_E_UNKNOWN_ERROR_CODE", other},
    {0x80100023, "SCARD_E_DIR_NOT_FOUND", other},
    {0x80100024, "SCARD_E_FILE_NOT_FOUND", other},
    {0x80100025, "SCARD_E_NO_DIR", other},
    {0x80100026, "SCARD_E_NO_FILE", other},
    {0x80100027, "SCARD_E_NO_ACCESS", other},
    {0x80100028, "SCARD_E_WRITE_TOO_MANY", other},
    {0x80100029, "SCARD_E_BAD_SEEK", other},
    {0x8010002A, "SCARD_E_INVALID_CHV", other},
    {0x8010002B, "SCARD_E_UNKNOWN_RES_MNG", other},
    {0x8010002C, "SCARD_E_NO_SUCH_CERTIFICATE", other},
    {0x8010002D, "SCARD_E_CERTIFICATE_UNAVAILABLE", other},
    {0x8010002E, "SCARD_E_NO_READERS_AVAILABLE", unavailable},
    {0x8010002F, "SCARD_E_COMM_DATA_LOST", other},
    {0x80100030, "SCARD_E_NO_KEY_CONTAINER", other},
    {0x80100031, "SCARD_E_SERVER_TOO_BUSY", other},
    {0x80100032, "SCARD_E_UNKNOWN_ERROR_CODE", other},
    {0x80100065, "SCARD_W_UNSUPPORTED_CARD", absent},
    {0x80100066, "SCARD_W_UNRESPONSIVE_CARD", absent},
    {0x80100067, "SCARD_W_UNPOWERED_CARD", absent},
    {0x80100068, "SCARD_W_RESET_CARD", absent},
    {0x80100069, "SCARD_W_REMOVED_CARD", absent},
    {0x8010006A, "SCARD_W_SECURITY_VIOLATION", other},
    {0x8010006B, "SCARD_W_WRONG_CHV", other},
    {0x8010006C, "SCARD_W_CHV_BLOCKED", other},
    {0x8010006D, "SCARD_W_EOF", other},
    {0x8010006E, "SCARD_W_CANCELLED_BY_USER", cancelled},
    {0x8010006F, "SCARD_W_CARD_NOT_AUTHENTICATED", other},
    {0x12345678, "SCARD_E_UNKNOWN_ERROR_CODE", other},
};

class PCSCErrorGateTest : public ScriptedPcscTest {};

TEST_F(PCSCErrorGateTest, EveryCodeRaisesItsReaderExceptionWithThePCSCExceptionNested)
{
    ScriptedContext context;
    // Connects once, while the script still lets calls succeed. The same handle then serves each
    // row, so a failed transmit must leave it usable for the next.
    auto handle = context.connect("Reader 0", SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1);
    for (const auto& c : codes) {
        SCOPED_TRACE(c.name);
        // Replaces the previous row's script. Where LONG has 64 bits, as with pcsc-lite on 64-bit
        // Linux, 0x80100001 stays positive here, yet getErrorCode below must give the negative
        // 32-bit value -2146435071.
        script().transmit = [&](const auto&, BYTE*, DWORD*) { return static_cast<LONG>(c.code); };
        try {
            // The bytes sent do not matter, as the script ignores its arguments.
            handle.sendCommand({0x00, 0xA4, 0x04, 0x00});
            // Unlike FAIL, this does not leave the test, so the remaining codes are still tried.
            ADD_FAILURE() << "no exception";
        } catch (const readerapi::CardReaderException& e) {
            // The handler also accepts derived types, so the exact dynamic type is compared: a
            // CardNotPresentException for a row marked other must fail.
            EXPECT_EQ(std::type_index(typeid(e)), c.raised);
            EXPECT_STREQ(e.what(), "Error while sending a command to the card.");
            // The recorded place must be the method the caller used, not a helper that turns codes
            // into exceptions.
            EXPECT_NE(tagText(e, "framework::throw_location_").find("sendCommand"), std::string::npos);
            try {
                // The nested exception is only held as a pointer, so it is rethrown to be looked
                // at. Another type than PCSCException would escape this handler and fail the test.
                std::rethrow_exception(e.nested());
            } catch (const PCSCException& nested) {
                // Eight digits and the closing zero. Short codes are padded, so 6 is expected as
                // "ERROR_INVALID_HANDLE (00000006)"; a code without a name of its own, such as
                // 0x12345678, gets SCARD_E_UNKNOWN_ERROR_CODE but keeps its number.
                char hex[9];
                std::snprintf(hex, sizeof hex, "%08x", c.code);
                EXPECT_EQ(nested.getErrorCode(), static_cast<std::int32_t>(c.code));
                EXPECT_EQ(tagText(nested, "readerapi::pcsc::PCSCException::pcsc_error_code_"),
                          std::string(c.name) + " (" + hex + ")");
                EXPECT_EQ(tagText(nested, "readerapi::pcsc::PCSCException::pcsc_function_"), "SCardTransmit");
                // The message is the client library's own text for the code, separate from the
                // symbolic name in the tag.
                EXPECT_STREQ(nested.what(), pcsc_stringify_error(static_cast<LONG>(c.code)));
            }
        }
    }
}

TEST_F(PCSCErrorGateTest, SuccessHasItsNameAndPasses)
{
    // Zero is missing from the table above because it raises nothing, so its name is checked here.
    EXPECT_STREQ(readerapi::pcsc::pcsc_error_name(0), "SCARD_S_SUCCESS");
    ScriptedContext context;
    EXPECT_NO_THROW(context.connect("Reader 0", SCARD_SHARE_SHARED, SCARD_PROTOCOL_T1));
}

TEST_F(PCSCErrorGateTest, AFailedConnectNamesTheReader)
{
    // Set before the connect below; creating the context is not affected by it.
    script().connect = [] { return SCARD_E_SHARING_VIOLATION; };
    ScriptedContext context;
    try {
        context.connect("Reader 7", SCARD_SHARE_SHARED, SCARD_PROTOCOL_T1);
        FAIL() << "no exception";
    } catch (const readerapi::CardReaderException& e) {
        EXPECT_STREQ(e.what(), "Error while trying to make a connection with the PC/SC device.");
        try {
            std::rethrow_exception(e.nested());
        } catch (const PCSCException& nested) {
            // The reader's name must travel with the nested exception, since the outer message is
            // the same for whichever reader failed.
            EXPECT_EQ(tagText(nested, "readerapi::pcsc::PCSCException::pcsc_device_name_"), "Reader 7");
            EXPECT_EQ(tagText(nested, "readerapi::pcsc::PCSCException::pcsc_function_"), "SCardConnect");
        }
    }
}

}  // namespace
