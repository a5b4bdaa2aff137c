#pragma once

#include "framework/memory/ByteBuffer.hpp"

#include <cstdint>
#include <string>
#include <utility>

namespace emv::datamodel {

// One payment application: its AID (or DF name), label and priority indicator (0 when the card
// gives none).
struct ApplicationInfo {
    ApplicationInfo(framework::memory::ByteBuffer aid, std::string label, std::uint8_t priority)
        : aid(std::move(aid)), label(std::move(label)), priority(priority)
    {
    }

    framework::memory::ByteBuffer aid;
    std::string label;
    std::uint8_t priority;
};

// The same application: label and priority play no part.
inline bool operator==(const ApplicationInfo& a, const ApplicationInfo& b)
{
    return a.aid == b.aid;
}

inline bool operator!=(const ApplicationInfo& a, const ApplicationInfo& b)
{
    return !(a == b);
}

}  // namespace emv::datamodel
