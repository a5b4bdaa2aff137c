#pragma once

#include "emv/smartcard/EmvSmartCardChannel.hpp"

#include <cstdint>

namespace emv::smartcard {

// READ RECORD of one record of a short file (00 B2 record P2 00, P2 = sfi << 3 | 4).
class ReadRecordFunctor {
public:
    ReadRecordFunctor(std::uint8_t sfi, std::uint8_t record);
    framework::memory::ByteBuffer operator()(EmvSmartCardChannel& channel) const;

private:
    std::uint8_t record_;
    std::uint8_t p2_;
};

}  // namespace emv::smartcard
