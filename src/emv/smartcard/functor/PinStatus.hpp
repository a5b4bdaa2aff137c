#pragma once

#include <cstdint>

namespace emv::smartcard {

// The outcomes every VERIFY answer shares: true for 9000; raises the blocked and wrong-PIN
// exceptions (tries left only from 63C1 and 63C2); false for any other status word, which the
// caller judges.
bool is_pin_verified(std::uint16_t statusWord);

}  // namespace emv::smartcard
