#pragma once

#include "framework/memory/ByteBuffer.hpp"

#include <algorithm>
#include <string>

namespace orv::test {

// Hex with blanks between the fields, for reading.
inline framework::memory::ByteBuffer hex(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    return framework::memory::ByteBuffer::fromHexString(text);
}

}  // namespace orv::test
