#pragma once

#include <cstdint>

namespace emv::datamodel {

// One four-byte entry of the application file locator.
struct ApplicationFileLocator {
    std::uint8_t sfi;
    std::uint8_t firstRecord;
    std::uint8_t lastRecord;
    // Records used for offline data authentication; kept as the card gives it.
    std::uint8_t offlineRecords;
};

}  // namespace emv::datamodel
