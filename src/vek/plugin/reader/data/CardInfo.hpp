#pragma once

#include <string>
#include <vector>

namespace orv::vek::reader {

// The card found in a reader.
struct CardInfo {
    // The ATR as upper-case hex, two digits per byte, no separators.
    std::string atr;
    // The descriptions of every matching known-card entry, or "Unknown" alone; never empty.
    std::vector<std::string> description;
};

}  // namespace orv::vek::reader
