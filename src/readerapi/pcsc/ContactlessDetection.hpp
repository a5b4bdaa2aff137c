#pragma once

#include "framework/memory/ByteBuffer.hpp"
#include "readerapi/core/ContactlessType.hpp"

namespace readerapi::pcsc {

// The card kind told by an ATR: contactless ATRs are the 3B 8x 80 01 form PC/SC readers build,
// storage cards carry the PC/SC part 3 header with the standard and card name bytes.
contactless_type_t detectContactlessType(const framework::memory::ByteBuffer& atr);

}  // namespace readerapi::pcsc
