/*
 * Turns PC/SC result codes into reader exceptions. A failing code is first wrapped in a
 * PCSCException that records the details of the call, then looked up in a table that picks the
 * class of the outer exception, which carries the caller's message and the wrapped failure. Both
 * get the call site as throw location, not a line in here. Release failures take another path:
 * they are logged and never thrown.
 */
#include "readerapi/pcsc/PCSCErrorGate.hpp"

#include "framework/logging/Log.hpp"
#include "readerapi/core/CardReaderException.hpp"
#include "readerapi/pcsc/PCSCException.hpp"

#include <winscard.h>

#include <exception>

namespace readerapi::pcsc {
namespace {

enum class reader_error_t { cancelled, not_available, timeout, not_present };

// Keeps the code as LONG, the type of the SCARD_* constants, so it has to be narrowed before it is
// compared with a 32-bit result.
struct CodeClass {
    LONG code;
    reader_error_t kind;
};

// The codes that raise a class of their own; every other code raises CardReaderException.
constexpr CodeClass classes[] = {
    {SCARD_E_CANCELLED, reader_error_t::cancelled},
    {SCARD_W_CANCELLED_BY_USER, reader_error_t::cancelled},
    {SCARD_E_UNKNOWN_READER, reader_error_t::not_available},
    {SCARD_E_READER_UNAVAILABLE, reader_error_t::not_available},
    {SCARD_E_READER_UNSUPPORTED, reader_error_t::not_available},
    {SCARD_E_DUPLICATE_READER, reader_error_t::not_available},
    {SCARD_E_NO_SERVICE, reader_error_t::not_available},
    {SCARD_E_SERVICE_STOPPED, reader_error_t::not_available},
    {SCARD_E_NO_READERS_AVAILABLE, reader_error_t::not_available},
    {SCARD_E_TIMEOUT, reader_error_t::timeout},
    {SCARD_E_NO_SMARTCARD, reader_error_t::not_present},
    {SCARD_E_UNKNOWN_CARD, reader_error_t::not_present},
    {SCARD_E_CARD_UNSUPPORTED, reader_error_t::not_present},
    {SCARD_W_UNSUPPORTED_CARD, reader_error_t::not_present},
    {SCARD_W_UNRESPONSIVE_CARD, reader_error_t::not_present},
    {SCARD_W_UNPOWERED_CARD, reader_error_t::not_present},
    {SCARD_W_RESET_CARD, reader_error_t::not_present},
    {SCARD_W_REMOVED_CARD, reader_error_t::not_present},
};

// Throws E with the failure nested inside; being noreturn, it lets the switch below do without
// breaks.
template <class E>
[[noreturn]] void raise_as(const char* message, std::exception_ptr nested, const framework::throw_location_& site)
{
    throw framework::with_throw_location(E(message, std::move(nested)), site.line, site.file, site.function);
}

// The PCSCException nested in every reader exception of the gate.
std::exception_ptr pcsc_failure(std::int32_t code, const char* scardFunction, const framework::throw_location_& site,
                                const std::string* deviceName)
{
    // The failure is captured as an exception_ptr without being thrown. The reader name tag is
    // left off when no name is given, so its absence means the name was not supplied.
    PCSCException failure(code);
    failure << framework::tag<PCSCException::pcsc_error_code_>(code)
            << framework::tag<PCSCException::pcsc_function_>(std::string(scardFunction));
    if (deviceName) {
        failure << framework::tag<PCSCException::pcsc_device_name_>(*deviceName);
    }
    return std::make_exception_ptr(framework::with_throw_location(failure, site.line, site.file, site.function));
}

}  // namespace

void check_pcsc_result(std::int32_t code, const char* scardFunction, const char* message,
                       const framework::throw_location_& site, const std::string* deviceName)
{
    if (code != to_result_code(SCARD_S_SUCCESS)) {
        raise_pcsc_error(code, scardFunction, message, site, deviceName);
    }
}

// Does not test for success itself: called with SCARD_S_SUCCESS it would still throw, as the plain
// CardReaderException.
void raise_pcsc_error(std::int32_t code, const char* scardFunction, const char* message,
                      const framework::throw_location_& site, const std::string* deviceName)
{
    auto nested = pcsc_failure(code, scardFunction, site, deviceName);

    for (const auto& entry : classes) {
        // Both sides must be in the signed 32-bit form. With a 64-bit LONG, SCARD_E_TIMEOUT is the
        // positive 0x8010000A, while the code passed in is -2146435062, and a direct comparison
        // would never match.
        if (to_result_code(entry.code) != code) {
            continue;
        }
        switch (entry.kind) {
        case reader_error_t::cancelled:
            raise_as<CardReaderCancelledException>(message, nested, site);
        case reader_error_t::not_available:
            raise_as<CardReaderNotAvailableException>(message, nested, site);
        case reader_error_t::timeout:
            raise_as<CardReaderTimeoutException>(message, nested, site);
        case reader_error_t::not_present:
            raise_as<CardNotPresentException>(message, nested, site);
        }
    }
    // Reached by codes without a table entry, such as SCARD_E_SHARING_VIOLATION or
    // SCARD_E_INVALID_VALUE.
    raise_as<CardReaderException>(message, nested, site);
}

void raise_card_left(const char* scardFunction, const char* message, const framework::throw_location_& site)
{
    // Names the exception class directly instead of going through raise_pcsc_error:
    // SCARD_E_COMM_DATA_LOST has no table entry and would come out as the base
    // CardReaderException.
    raise_as<CardNotPresentException>(
        message, pcsc_failure(to_result_code(SCARD_E_COMM_DATA_LOST), scardFunction, site, nullptr), site);
}

void log_release_failure(const char* text, std::int32_t code) noexcept
{
    // The function is noexcept, so an exception escaping from the logging would end the process.
    try {
        FRAMEWORK_LOG(framework::logging::channel_readerapi, framework::logging::debug, text << code);
    } catch (...) {
        // Nothing may leave a release.
    }
}

}  // namespace readerapi::pcsc
