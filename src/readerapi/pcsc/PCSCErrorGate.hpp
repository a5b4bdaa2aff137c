#pragma once

#include "framework/ErrorInfo.hpp"

#include <cstdint>
#include <string>

namespace readerapi::pcsc {

// A PC/SC result as the 32-bit code it is (pcsc-lite returns it in a 64-bit LONG).
inline std::int32_t to_result_code(long result)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(result));
}

// The one gate every SCard* result passes. Success returns; any other code raises the reader
// exception that the code stands for (cancelled, not available, time-out, card not present,
// or the reader exception base), with `message`, the call site as its throw location and a
// PCSCException nested inside that carries the code, the SCard* function and, for a connect,
// the reader name.
void check_pcsc_result(std::int32_t code, const char* scardFunction, const char* message,
                       const framework::throw_location_& site, const std::string* deviceName = nullptr);

[[noreturn]] void raise_pcsc_error(std::int32_t code, const char* scardFunction, const char* message,
                                   const framework::throw_location_& site, const std::string* deviceName = nullptr);

// A command answered with nothing at all, not even a status word: the card left during it.
// Raises CardNotPresentException with a nested SCARD_E_COMM_DATA_LOST.
[[noreturn]] void raise_card_left(const char* scardFunction, const char* message,
                                  const framework::throw_location_& site);

// Logs a failed release (disconnect, context release) at debug as `text` and the signed code;
// a release never raises.
void log_release_failure(const char* text, std::int32_t code) noexcept;

}  // namespace readerapi::pcsc

#define READERAPI_PCSC_SITE (::framework::throw_location_{__LINE__, __FILE__, __PRETTY_FUNCTION__})

// READERAPI_PCSC_CHECK(result, "SCardTransmit", "Error while ..."): the gate at this call site.
#define READERAPI_PCSC_CHECK(result, scardFunction, message)                                                \
    ::readerapi::pcsc::check_pcsc_result(::readerapi::pcsc::to_result_code(result), (scardFunction), (message), \
                                         READERAPI_PCSC_SITE)
