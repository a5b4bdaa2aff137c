#pragma once

#include <cstdint>

namespace readerapi::ccid {

// The PC/SC part 10 features the system uses.
enum feature_t : int { VERIFY_PIN_DIRECT = 0, MODIFY_PIN_DIRECT = 1, GET_TLV_PROPERTIES = 2 };

// One feature of a reader. For features the driver reports, the control code is the I/O
// control code to send to the reader; for features found through pseudo-APDUs it is the
// PC/SC part 10 feature tag.
struct Feature {
    feature_t id;
    std::uint32_t controlCode;
};

inline bool operator==(const Feature& a, const Feature& b)
{
    return a.id == b.id && a.controlCode == b.controlCode;
}

inline bool operator!=(const Feature& a, const Feature& b)
{
    return !(a == b);
}

}  // namespace readerapi::ccid
