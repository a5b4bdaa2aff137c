/*
 * Sorts the status words common to both ways of PIN entry into a return value or an exception.
 */
#include "emv/smartcard/functor/PinStatus.hpp"

#include "emv/EmvException.hpp"

namespace emv::smartcard {

bool is_pin_verified(std::uint16_t statusWord)
{
    if (statusWord == 0x6983) {
        FRAMEWORK_THROW(EmvPinBlockedException("PIN blocked"));
    }
    if (statusWord == 0x63C1) {
        FRAMEWORK_THROW(EmvInvalidPinOneTryRemainingException("Invalid PIN, 1 try remaining"));
    }
    if (statusWord == 0x63C2) {
        FRAMEWORK_THROW(EmvInvalidPinTwoTriesRemainingException("Invalid PIN, 2 tries remaining"));
    }
    // 63C1 and 63C2 have already thrown, so this catches 63C0 and 63C3 to 63CF; placed earlier it
    // would swallow both.
    if ((statusWord & 0xFFF0) == 0x63C0) {
        FRAMEWORK_THROW(EmvInvalidPinException("Invalid PIN"));
    }
    return statusWord == 0x9000;
}

}  // namespace emv::smartcard
