#pragma once

#include "framework/memory/ByteBuffer.hpp"

#include <cstdint>

namespace readerapi::pcsc {

// What SCardStatus tells of a connection.
struct SmartCardStatus {
    std::uint32_t state;
    std::uint32_t protocol;
    framework::memory::ByteBuffer atr;
};

}  // namespace readerapi::pcsc
