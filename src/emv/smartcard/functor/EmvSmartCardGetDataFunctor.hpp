#pragma once

#include "emv/smartcard/EmvSmartCardChannel.hpp"

#include <cstdint>

namespace emv::smartcard {

// GET DATA of the object 9F p2 (80 CA 9F p2 00); the object's value.
class GetDataFunctor {
public:
    explicit GetDataFunctor(std::uint8_t p2);
    framework::memory::ByteBuffer operator()(EmvSmartCardChannel& channel) const;

private:
    std::uint8_t p2_;
};

}  // namespace emv::smartcard
