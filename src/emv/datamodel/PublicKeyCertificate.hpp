#pragma once

#include "framework/memory/ByteBuffer.hpp"

namespace emv::datamodel {

// A public-key certificate as the card stores it; a part whose tag was not found stays empty.
struct PublicKeyCertificate {
    framework::memory::ByteBuffer data;
    framework::memory::ByteBuffer exponent;
    framework::memory::ByteBuffer remainder;
};

}  // namespace emv::datamodel
