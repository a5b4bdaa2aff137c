#pragma once

#include "framework/BasicException.hpp"

#include <cstdint>
#include <string>

namespace readerapi::pcsc {

// A failed PC/SC call. Never seen by callers on its own: the error gate nests it inside the
// reader exception that describes the code.
class PCSCException : public framework::logic_exception {
public:
    // The message is the platform's text for the code.
    explicit PCSCException(std::int32_t code);

    std::int32_t getErrorCode() const { return code_; }

    // Tags: the code as "SYMBOL (8010000c)", the SCard* function that answered it and, on a
    // failed connect, the reader name.
    struct pcsc_error_code_ {};
    struct pcsc_function_ {};
    struct pcsc_device_name_ {};

private:
    std::int32_t code_;
};

// The PC/SC (winerror) symbol of a result code; SCARD_E_UNKNOWN_ERROR_CODE for any other.
const char* pcsc_error_name(std::int32_t code);

// The platform's message text for a result code.
std::string pcsc_error_text(std::int32_t code);

std::string tag_text(const PCSCException::pcsc_error_code_*, std::int32_t code);

}  // namespace readerapi::pcsc
